// frame/fixed_text.h - copies texts into fixed-size fields: always terminated, never cut.
//
// A field of N bytes holds at most N-1 characters. These helpers refuse a text that does
// not fit rather than storing a cut one: a cut path or command would name something else.
// On refusal the field is left empty, so nothing acts on a partial value by mistake.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>

// Joins the pieces into field. Returns true when all of them fit; otherwise the field
// holds the empty text and false is returned.
inline bool JoinField(char* field, std::size_t size, std::initializer_list<const char*> pieces) {
  std::size_t used = 0;
  for (const char* piece : pieces) {
    std::size_t length = std::strlen(piece);
    if (length >= size - used) {
      field[0] = '\0';
      return false;
    }
    std::memcpy(field + used, piece, length);
    used += length;
  }
  field[used] = '\0';
  return true;
}

template <std::size_t N>
inline bool JoinField(char (&field)[N], std::initializer_list<const char*> pieces) {
  static_assert(N > 0);
  return JoinField(field, N, pieces);
}

// Copies text into field; true when it fit, else the field is empty.
template <std::size_t N>
inline bool CopyField(char (&field)[N], const char* text) {
  return JoinField(field, N, {text});
}

// Copies the first count characters of text (count <= strlen(text)); true when they fit.
template <std::size_t N>
inline bool CopyFieldPrefix(char (&field)[N], const char* text, std::size_t count) {
  if (count >= N) {
    field[0] = '\0';
    return false;
  }
  std::memcpy(field, text, count);
  field[count] = '\0';
  return true;
}
