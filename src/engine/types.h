// Small value types the engine hands out and takes in: the text list and the memory stream.
//
// TStringList is an ordered list of lines; the engine's Get operations return one that the
// caller owns, and event handlers may change the one they are given. TMemoryStream is a byte
// buffer with a current position. Neither is thread-safe; each belongs to one caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"

namespace quilvo {

using platform::TDateTime;
using Pointer = void*;

class TStringList {
 public:
  TStringList() = default;
  explicit TStringList(std::vector<std::string> lines) : m_lines(std::move(lines)) {}

  int Count() const { return static_cast<int>(m_lines.size()); }
  const std::string& operator[](int i) const { return m_lines.at(static_cast<size_t>(i)); }
  std::string& operator[](int i) { return m_lines.at(static_cast<size_t>(i)); }
  void Add(std::string line) { m_lines.push_back(std::move(line)); }
  void Insert(int i, std::string line) {
    m_lines.insert(m_lines.begin() + i, std::move(line));
  }
  void Delete(int i) { m_lines.erase(m_lines.begin() + i); }
  void Clear() { m_lines.clear(); }
  int IndexOf(std::string_view s) const;

  // The lines joined, each followed by CR LF.
  std::string Text() const;
  // Replaces the lines by those of text, split at CR LF, LF or CR.
  void SetText(std::string_view text);

  const std::vector<std::string>& Lines() const { return m_lines; }
  auto begin() const { return m_lines.begin(); }
  auto end() const { return m_lines.end(); }

  bool operator==(const TStringList&) const = default;

 private:
  std::vector<std::string> m_lines;
};

class TMemoryStream {
 public:
  size_t Size() const { return m_data.size(); }
  size_t Position() const { return m_pos; }
  void SetPosition(size_t pos) { m_pos = pos < m_data.size() ? pos : m_data.size(); }

  // Writes at the position, growing the buffer as needed, and advances the position.
  void Write(const void* data, size_t n);
  void Write(std::string_view s) { Write(s.data(), s.size()); }
  // Reads up to n bytes from the position; returns how many were read.
  size_t Read(void* data, size_t n);

  const std::vector<uint8_t>& Data() const { return m_data; }
  std::string_view View() const {
    return {reinterpret_cast<const char*>(m_data.data()), m_data.size()};
  }
  void Clear() {
    m_data.clear();
    m_pos = 0;
  }

 private:
  std::vector<uint8_t> m_data;
  size_t m_pos = 0;
};

// The stream's bytes as UTF-8 text: a byte-order mark selects UTF-8 or UTF-16; without one,
// UTF-8 when valid, else Windows-1252.
std::string DecodeStreamText(const TMemoryStream& ms);

}  // namespace quilvo
