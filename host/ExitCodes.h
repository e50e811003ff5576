// SPDX-License-Identifier: MIT
// Every exit code of the program, once. Those of the host follow the BSD sysexits names;
// besides them a run ends with the code the demo's own program gave DOS (0 when it ended
// normally, the run-time error's number when it failed). The program also gives 0 after
// the sound kit's error screen; when the kit refused the music file, the host's 65 says so.
#pragma once

namespace host {

constexpr int kExitOk = 0;             // EX_OK: the run ended (or the window was closed)
constexpr int kExitUsage = 64;         // EX_USAGE: a bad command line, replay or link; outputs sharing a file
constexpr int kExitDataError = 65;     // EX_DATAERR: the music file, which the sound kit refused
constexpr int kExitUnavailable = 69;   // EX_UNAVAILABLE: no display for the window
constexpr int kExitSoftware = 70;      // EX_SOFTWARE: the virtual PC faulted
constexpr int kExitOsError = 71;       // EX_OSERR: no memory (or threads) for the video's encoder
constexpr int kExitCantCreate = 73;    // EX_CANTCREAT: an output file cannot be created
constexpr int kExitIoError = 74;       // EX_IOERR: writing an output failed during the run
constexpr int kExitProtocol = 76;      // EX_PROTOCOL: the window's display went away during the run
constexpr int kExitConfig = 78;        // EX_CONFIG: the installed libraries lack an encoder (or the writer)
constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as a shell reports a Ctrl+C
constexpr int kExitHangUp = 129;       // 128 + SIGHUP: the terminal went away
constexpr int kExitTerminated = 143;   // 128 + SIGTERM: timeout, systemd, kill (the final screen too)

}  // namespace host
