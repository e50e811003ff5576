#!/bin/sh
# SPDX-License-Identifier: MIT
# changelog.sh NEWS.md: the Debian changelog of the packages, made from the news: one entry
# for each "## VERSION (YYYY-MM-DD)" heading, newest first as there, each of its items a
# change wrapped to 78 columns, dated at midnight UTC of the release's day.
set -e
news=${1:?usage: changelog.sh NEWS.md}
maintainer="The Drift authors <drift@example.org>"
awk -v maintainer="$maintainer" '
  function flush_item() {
    if (item == "") return
    gsub(/`/, "", item)
    line = "  *"
    n = split(item, words, " ")
    for (i = 1; i <= n; ++i) {
      if (length(line) + 1 + length(words[i]) > 78) { print line; line = "   " }
      line = line " " words[i]
    }
    print line
    item = ""
  }
  function flush_entry() {
    flush_item()
    if (version == "") return
    if (!items) { print "changelog.sh: " version " lists no change" > "/dev/stderr"; exit 1 }
    command = "date -u -R -d \"" day " 00:00:00\""
    command | getline stamp
    close(command)
    print ""
    print " -- " maintainer "  " stamp
    entries++
  }
  /^## / {
    flush_entry()
    if (!match($0, /^## [0-9]+[.][0-9]+[.][0-9]+ [(][0-9]+-[0-9]+-[0-9]+[)]$/)) {
      print "changelog.sh: not a version heading: " $0 > "/dev/stderr"; exit 1
    }
    split($0, head, /[ ()]+/)
    version = head[2]; day = head[3]; items = 0
    if (entries) print ""
    print "drift (" version ") unstable; urgency=medium"
    print ""
    next
  }
  version == "" { next }
  /^- / { flush_item(); item = substr($0, 3); items++; next }
  /^  +[^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
  /^$/ { flush_item(); next }
  { print "changelog.sh: neither an item nor its continuation: " $0 > "/dev/stderr"; exit 1 }
  END { flush_entry(); if (!entries) { print "changelog.sh: no version in the news" > "/dev/stderr"; exit 1 } }
' "$news"
