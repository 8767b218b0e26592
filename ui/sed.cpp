// The field editor: sed edits one line of text in a fixed field, filtering
// typed characters through sets written in range notation, which expand
// unfolds ("0-9" for the ten digits).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/keyboard.h"
#include "ui/ui.h"

// Unfolds `instr` into at most `room - 1` bytes of `outstr` and ends it
// with a NUL; bytes beyond the room are dropped.
static void expand_into(char* outstr, std::size_t room, const char* instr) {
  std::size_t n = 0;
  auto put = [&](unsigned char b) {
    if (n + 1 < room) outstr[n++] = static_cast<char>(b);
  };
  unsigned char prev = 0;  // the last byte written; a "-" past the first has one
  for (std::size_t i = 0; instr[i] != '\0'; ++i) {
    const unsigned char b = static_cast<unsigned char>(instr[i]);
    if (b != '-' || i == 0) {
      put(b);
      prev = b;
      continue;
    }
    const unsigned char end = static_cast<unsigned char>(instr[i + 1]);
    if (end == '\0') break;  // a trailing "-" is dropped
    for (unsigned int c = prev + 1u; c < end; ++c) put(static_cast<unsigned char>(c));
    put(end);
    prev = end;
    ++i;
  }
  if (room > 0) outstr[n] = '\0';
}

void expand(char* outstr, const char* instr) { expand_into(outstr, SIZE_MAX, instr); }

namespace {

// Each unfolded set keeps at most 255 characters.
constexpr std::size_t kSetRoom = 256;
// The record's set strings and text, read no further than their arrays.
constexpr std::size_t kSetField = sizeof(sed_t{}.validSet);
constexpr std::size_t kDataField = sizeof(sed_t{}.data);

constexpr int kBlank = ' ';
constexpr int kShownHidden = '.';
constexpr int kSplit = 0x01;  // divides the return set's two parts
constexpr int kEmptyOrReadOnly = 2;

struct Set {
  char chars[kSetRoom];
  bool has(int code) const {
    return code != 0 && std::memchr(chars, code, std::strlen(chars)) != nullptr;
  }
};

// Unfolds a set string of the record, which may lack its NUL.
void unfold(Set& set, const char* field, std::size_t len) {
  char text[kSetField + 1];
  std::memcpy(text, field, len);
  text[len] = '\0';
  expand_into(set.chars, kSetRoom, text);
}

struct Field {
  const sed_t* rec;
  int width;    // cells on the screen
  int maxtext;  // characters the text may keep
  char* text;
  int len;
  int cursor;

  void draw() const {
    cur_on_off(0);
    for (int j = 0; j < width; ++j) {
      char ch = ' ';
      if (j < len) ch = rec->echo ? text[j] : static_cast<char>(kShownHidden);
      setcur(rec->row, rec->col + j);
      cputch(ch, rec->attrib);
    }
  }
  void insert(char ch) {
    std::memmove(text + cursor + 1, text + cursor, static_cast<std::size_t>(len - cursor));
    text[cursor] = ch;
    ++len;
  }
  void remove_at(int at) {
    std::memmove(text + at, text + at + 1, static_cast<std::size_t>(len - at - 1));
    --len;
  }
  // A change that filled every cell: the last character falls off again.
  // The cursor never goes below the first character.
  void keep_within() {
    if (len <= maxtext) return;
    len = maxtext;
    if (cursor > 0) --cursor;
    if (cursor > len) cursor = len;
    draw();
  }
};

// One run of the editor: the field, the record's sets unfolded, and how
// the run ends.
struct Editor {
  sed_t* rec;
  Field f;
  Set valid, invalid, ret_chars, ret_scans, escapes, backspaces;
  bool editable;
  bool blank_stays;  // a blank that Ins opened may stay
  bool done;
  bool keep;  // the text goes back to the record
  int result;
  int held;  // an ordinary key read after Ins, still to be handled

  bool accepted(int ch) const { return rec->allvalid != 0 || (valid.has(ch) && !invalid.has(ch)); }
  // A return key: the text is kept when the field is editable and not empty.
  void finish(int code) {
    keep = editable && f.len > 0;
    result = keep ? code : kEmptyOrReadOnly;
    done = true;
  }
  void place_cursor() const {
    cur_on_off(1);
    setcur(rec->row, rec->col + f.cursor);
  }
};

// ---- character keys, tried in this order -----------------------------------

bool is_backspace(const Editor& e, int key) { return e.backspaces.has(key); }
bool is_return(const Editor& e, int key) { return e.ret_chars.has(key); }
bool is_escape(const Editor& e, int key) { return e.escapes.has(key); }
bool is_typed(const Editor& e, int key) { return e.accepted(key); }

void on_backspace(Editor& e, int) {
  if (!e.editable || e.f.cursor == 0) return;
  --e.f.cursor;
  e.f.remove_at(e.f.cursor);
  e.f.draw();
}

void on_return(Editor& e, int key) { e.finish(key); }

void on_escape(Editor& e, int key) {
  e.result = key;
  e.done = true;
}

void on_typed(Editor& e, int key) {
  if (e.editable) {
    e.f.insert(static_cast<char>(key));
    ++e.f.cursor;
  }
  e.f.draw();
}

struct CharKey {
  bool (*applies)(const Editor& e, int key);
  void (*handle)(Editor& e, int key);
};
constexpr CharKey kCharKeys[] = {
    {is_backspace, on_backspace},
    {is_return, on_return},
    {is_escape, on_escape},
    {is_typed, on_typed},
};

// ---- extended keys ------------------------------------------------------------

void on_home(Editor& e) { e.f.cursor = 0; }
void on_end(Editor& e) { e.f.cursor = e.f.len; }
void on_left(Editor& e) {
  if (e.f.cursor > 0) --e.f.cursor;
}
void on_right(Editor& e) {
  if (e.f.cursor < e.f.len) ++e.f.cursor;
}
void on_delete(Editor& e) {
  if (!e.editable || e.f.cursor >= e.f.len) return;
  e.f.remove_at(e.f.cursor);
  e.f.draw();
}

struct ScanKey {
  int scan;
  void (*handle)(Editor& e);
};
constexpr ScanKey kScanKeys[] = {
    {plat::scan::Home, on_home},   {plat::scan::End, on_end},    {plat::scan::Left, on_left},
    {plat::scan::Right, on_right}, {plat::scan::Del, on_delete},
};

// Ins opens a blank and waits for the next key: an ordinary key takes the
// blank out again and is handled as if Ins had not been pressed; an
// extended key keeps the blank only where blanks are accepted. Gives the
// scan code still to handle, or -1 when the key is used up.
int open_blank(Editor& e, int scan) {
  while (scan == plat::scan::Ins && !e.ret_scans.has(scan)) {
    if (!e.editable) break;
    e.f.insert(static_cast<char>(kBlank));
    e.f.draw();
    e.place_cursor();
    const int next = plat::getch();
    if (next != K_EXTENDED) {
      e.f.remove_at(e.f.cursor);
      e.f.draw();
      e.held = next;
      return -1;
    }
    scan = plat::getch();
    if (!e.blank_stays) {
      e.f.remove_at(e.f.cursor);
      e.f.draw();
      return -1;  // the key is read and dropped
    }
    e.f.keep_within();
  }
  return scan;
}

void char_key(Editor& e, int key) {
  for (const CharKey& k : kCharKeys) {
    if (!k.applies(e, key)) continue;
    k.handle(e, key);
    return;
  }
}

void scan_key(Editor& e, int scan) {
  scan = open_blank(e, scan);
  if (scan < 0) return;
  if (e.ret_scans.has(scan)) {
    e.finish(scan);
    return;
  }
  for (const ScanKey& k : kScanKeys) {
    if (k.scan != scan) continue;
    k.handle(e);
    return;
  }
}

// The next key: one held back by Ins, else one read; 0 when none waits.
int next_key(Editor& e) {
  if (e.held) {
    const int key = e.held;
    e.held = 0;
    return key;
  }
  if (!plat::kbhit()) return -1;
  return plat::getch();
}

// The return set: character keys up to its first 0x01, scan codes after.
// The record is read in place and never changed.
void unfold_sets(Editor& e, const sed_t* psed) {
  unfold(e.valid, psed->validSet, strnlen(psed->validSet, kSetField));
  unfold(e.invalid, psed->invalidSet, strnlen(psed->invalidSet, kSetField));
  unfold(e.escapes, psed->escapeSet, strnlen(psed->escapeSet, kSetField));
  unfold(e.backspaces, psed->bscSet, strnlen(psed->bscSet, kSetField));
  const std::size_t ret_len = strnlen(psed->returnSet, kSetField);
  const void* split = std::memchr(psed->returnSet, kSplit, ret_len);
  if (split) {
    const auto at = static_cast<std::size_t>(static_cast<const char*>(split) - psed->returnSet);
    unfold(e.ret_chars, psed->returnSet, at);
    unfold(e.ret_scans, psed->returnSet + at + 1, ret_len - at - 1);
  } else {
    unfold(e.ret_chars, psed->returnSet, ret_len);
    e.ret_scans.chars[0] = '\0';
  }
}

}  // namespace

int sed(sed_t* psed) {
  // A field is as wide as MaxLength, but no wider than the record's text
  // can hold; its text keeps one character less than it has cells.
  const int width = psed->MaxLength < kDataField ? psed->MaxLength : static_cast<int>(kDataField);
  const int maxtext = width > 0 ? width - 1 : 0;

  // Room for the longest text plus the blank that Ins opens.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(maxtext) + 2]);
  if (!buffer) {
    psed->result_col = 0;
    return K_ESC;  // as if the user had left with Esc: nothing is stored
  }

  Editor e{};
  e.rec = psed;
  unfold_sets(e, psed);
  e.f = Field{psed, width, maxtext, buffer.get(), 0, 0};
  e.f.len = static_cast<int>(strnlen(psed->data, kDataField));
  if (e.f.len > maxtext) e.f.len = maxtext;  // a longer initial text is cut to fit
  std::memcpy(e.f.text, psed->data, static_cast<std::size_t>(e.f.len));
  e.editable = psed->rdwr != 0;
  e.blank_stays = psed->allvalid != 0 || e.valid.has(kBlank);

  e.f.draw();
  while (!e.done) {
    e.f.keep_within();
    e.place_cursor();
    const int key = next_key(e);
    if (key < 0) continue;
    if (key != K_EXTENDED)
      char_key(e, key);
    else
      scan_key(e, plat::getch());
  }

  if (e.keep) {
    if (e.f.len > maxtext) {  // a blank that Ins left may overfill the field
      e.f.keep_within();
      e.place_cursor();
    }
    std::memcpy(psed->data, e.f.text, static_cast<std::size_t>(e.f.len));
    psed->data[e.f.len] = '\0';
  }
  psed->result_col = static_cast<int16_t>(e.f.cursor);
  return e.result;
}
