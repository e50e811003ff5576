// SPDX-License-Identifier: MIT
// A byte buffer whose copies share one store until one of them is written: a scan-out that
// shows the same picture as the last one hands on the same pixels without copying them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pc {

class SharedBytes {
 public:
  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return size() == 0; }
  const uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }
  const uint8_t& operator[](size_t i) const { return (*bytes_)[i]; }

  // Writing detaches this copy from the others.
  uint8_t* data() { return Own().data(); }
  uint8_t& operator[](size_t i) { return Own()[i]; }
  void assign(size_t n, uint8_t value) { Fresh().assign(n, value); }

  // n bytes to be overwritten whole: the store is reused when no other copy holds it, and
  // its old contents are not kept.
  uint8_t* Reset(size_t n) {
    std::vector<uint8_t>& v = Fresh();
    v.resize(n);
    return v.data();
  }

  // True while another copy holds the same store.
  bool Shared() const { return bytes_ && bytes_.use_count() > 1; }

  // Copies that share a store are equal without looking at it.
  bool operator==(const SharedBytes& other) const {
    if (bytes_ == other.bytes_) return true;
    return size() == other.size() && std::equal(begin(), end(), other.begin());
  }

 private:
  std::vector<uint8_t>& Own() {
    if (!bytes_) bytes_ = std::make_shared<std::vector<uint8_t>>();
    else if (bytes_.use_count() > 1) bytes_ = std::make_shared<std::vector<uint8_t>>(*bytes_);
    return *bytes_;
  }
  std::vector<uint8_t>& Fresh() {
    if (!bytes_ || bytes_.use_count() > 1) bytes_ = std::make_shared<std::vector<uint8_t>>();
    return *bytes_;
  }
  std::shared_ptr<std::vector<uint8_t>> bytes_;
};

}  // namespace pc
