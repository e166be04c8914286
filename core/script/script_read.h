// The one set of rules by which records (a script, its settings, variables,
// steps, element targets) are read, from JSON text with line and column in
// every message, or from an in-memory JSON value without them.
//
// A record is read by a plain function over a RecordReader; the two readers
// below give the same answers and the same messages for the same JSON, so a
// record reads alike from a file, a step parameter or an editor value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/script/value.h"

namespace kolvane {

// Arrays and objects may nest this many levels deep, in a file as in a
// value; the next level fails with kNestingError.
inline constexpr int kMaxRecordNesting = 127;
inline constexpr std::string_view kNestingError = "recursion limit exceeded";

// One member of a record, in field order.
struct RecordField {
  std::string_view name;
  bool required = false;
};

class RecordReader {
 public:
  virtual ~RecordReader() = default;

  // Each read answers false after recording its error; the first error is
  // the one reported.
  bool read_string(std::string& out);
  bool read_bool(bool& out);
  bool read_u64(std::uint64_t& out);
  bool read_u32(std::uint32_t& out);
  bool read_i32(std::int32_t& out);
  bool read_f64(double& out);
  // Any JSON value, kept as read (member order, integers apart from reals).
  virtual bool read_any(Value& out) = 0;
  // A JSON object only ("a map"), kept as read.
  virtual bool read_map(Value& out) = 0;
  // An array; `element` reads the next element from this reader.
  virtual bool read_seq(std::string_view expecting, const std::function<bool()>& element) = 0;
  // How many elements the array about to be read seems to hold, for
  // reserving room; a guess that may be wrong (0 when unknown), never more
  // than the text could hold.
  virtual std::size_t seq_size_hint() { return 0; }
  // A record in object or positional form; `field` reads the value of the
  // field with that index from this reader. Absent fields keep what the
  // caller's record already holds (its defaults).
  virtual bool read_struct(std::string_view expecting, std::span<const RecordField> fields,
                           const std::function<bool(std::size_t)>& field) = 0;
  // null, or a value read by `some`.
  virtual bool read_option(bool& present, const std::function<bool()>& some) = 0;
  // A choice among unit variants, as their name or as {"name": null}.
  virtual bool read_variant(std::initializer_list<std::string_view> names, std::size_t& out) = 0;

  // The first error's message, with its position when read from text.
  virtual std::string message() const = 0;

 protected:
  struct Number {
    enum Kind { unsigned_, signed_, real } kind = unsigned_;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };
  virtual bool read_text(std::string& out, std::string_view expecting) = 0;
  virtual bool read_boolean(bool& out, std::string_view expecting) = 0;
  virtual bool read_number(Number& out, std::string_view expecting) = 0;
  // Records an error found at the current place.
  virtual bool fail(std::string message) = 0;

  static std::string describe(const Number& n);
};

// Reads from JSON text. The text must hold exactly one value (white space
// around it allowed); finish() checks what follows it.
class TextReader final : public RecordReader {
 public:
  explicit TextReader(std::string_view text) : s_(text) {}

  bool read_any(Value& out) override;
  bool read_map(Value& out) override;
  bool read_seq(std::string_view expecting, const std::function<bool()>& element) override;
  std::size_t seq_size_hint() override;
  bool read_struct(std::string_view expecting, std::span<const RecordField> fields,
                   const std::function<bool(std::size_t)>& field) override;
  bool read_option(bool& present, const std::function<bool()>& some) override;
  bool read_variant(std::initializer_list<std::string_view> names, std::size_t& out) override;
  std::string message() const override;

  // After the value: only white space may follow.
  bool finish();

 protected:
  bool read_text(std::string& out, std::string_view expecting) override;
  bool read_boolean(bool& out, std::string_view expecting) override;
  bool read_number(Number& out, std::string_view expecting) override;
  bool fail(std::string message) override;

 private:
  int peek() const;
  int skip_ws();
  int next();
  bool error_at(std::size_t index, std::string message);
  bool error(std::string message);       // at the last byte read
  bool peek_error(std::string message);  // at the byte looked at
  void fix_position();
  bool enter();
  bool closes_at_once() const;  // the array or object at the byte looked at is empty
  void leave() { ++depth_left_; }
  bool invalid_type_here(std::string_view expecting);
  bool parse_ident(std::string_view rest);
  bool parse_string(std::string* out);
  bool parse_unicode_escape(std::string* out);
  bool parse_hex4(unsigned& out);
  bool parse_number(bool negative, Number* out);
  bool parse_colon();
  bool has_next_element(bool& first, bool& has);
  bool has_next_key(bool& first, bool& has);
  bool end_seq();
  bool end_map();
  bool parse_value(Value& out);
  bool parse_object_body(Value& out);
  bool skip_value();

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_left_ = kMaxRecordNesting + 1;
  bool failed_ = false;
  bool positioned_ = false;
  std::size_t err_index_ = 0;
  std::string err_;
};

// Reads from an in-memory JSON value; messages carry no position.
class ValueReader final : public RecordReader {
 public:
  explicit ValueReader(const Value& v) : cur_(&v) {}

  bool read_any(Value& out) override;
  bool read_map(Value& out) override;
  bool read_seq(std::string_view expecting, const std::function<bool()>& element) override;
  std::size_t seq_size_hint() override { return cur_->is_array() ? cur_->size() : 0; }
  bool read_struct(std::string_view expecting, std::span<const RecordField> fields,
                   const std::function<bool(std::size_t)>& field) override;
  bool read_option(bool& present, const std::function<bool()>& some) override;
  bool read_variant(std::initializer_list<std::string_view> names, std::size_t& out) override;
  std::string message() const override { return err_; }

 protected:
  bool read_text(std::string& out, std::string_view expecting) override;
  bool read_boolean(bool& out, std::string_view expecting) override;
  bool read_number(Number& out, std::string_view expecting) override;
  bool fail(std::string message) override;

 private:
  bool invalid_type(std::string_view expecting);
  bool check_value(const Value& v);
  bool read_fields(const Value& v, std::string_view expecting, std::span<const RecordField> fields,
                   const std::function<bool(std::size_t)>& field);
  bool at(const Value& v, const std::function<bool()>& read);
  bool enter();
  void leave() { ++depth_left_; }

  const Value* cur_;
  // The text reader's nesting limit, so that a value read into a record
  // nests no deeper than a file could, and a value nested far deeper than
  // the stack allows is refused rather than descended into.
  int depth_left_ = kMaxRecordNesting + 1;
  bool failed_ = false;
  std::string err_;
};

// A record of type T from JSON text (with positions) or from a value.
template <class T, class F>
Result<T> read_record_text(std::string_view text, F&& read) {
  TextReader r(text);
  T out{};
  if (!read(r, out) || !r.finish()) return fail(r.message());
  return out;
}

template <class T, class F>
Result<T> read_record_value(const Value& v, F&& read) {
  ValueReader r(v);
  T out{};
  if (!read(r, out)) return fail(r.message());
  return out;
}

// A list of records, each read by `read_one`, appended to `out`. Records
// are read in place, into room reserved for the whole list up front, so a
// long list is neither moved while it grows nor held twice.
template <class T, class F>
bool read_list(RecordReader& r, std::vector<T>& out, F&& read_one) {
  out.reserve(out.size() + r.seq_size_hint());
  return r.read_seq("a sequence", [&] {
    out.emplace_back();
    return read_one(r, out.back());
  });
}

}  // namespace kolvane
