#include "kovel/report/json_reader.h"

#include <vector>

#include "kovel/report/json_path.h"
#include "kovel/text/escape.h"

using nlohmann::json;

namespace {

// Follows the parser's events and knows the path of every value, so that
// messages name the field; refuses nesting deeper than JSON_DEPTH_LIMIT and
// numbers beyond a double. What to do with each value is its subclass's.
class PathTracker : public nlohmann::json_sax<json> {
 public:
  bool failed = false;
  std::string error;  // when failed

  bool null() override { return value(json(nullptr), nullptr); }
  bool boolean(bool v) override { return value(json(v), nullptr); }
  bool number_integer(number_integer_t v) override {
    const std::string text = std::to_string(v);
    return value(json(v), &text);
  }
  bool number_unsigned(number_unsigned_t v) override {
    const std::string text = std::to_string(v);
    return value(json(v), &text);
  }
  bool number_float(number_float_t v, const string_t& text) override {
    return value(json(v), &text);
  }
  bool string(string_t& v) override { return value(json(std::move(v)), nullptr); }
  bool binary(binary_t&) override { return fail("not JSON: binary data"); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    frames_.back().key = std::move(k);
    return on_key();
  }

  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) override {
    if (e.id == 406)  // a number beyond a double
      return fail(path() + ": " + excerpt(token) + " is beyond the range of a number");
    std::string what = e.what();
    if (what.find("; expected end of input") != std::string::npos)
      return fail("not JSON at byte " + std::to_string(position) +
                  ": more after the end of the document");
    // The parser's own words, without its prefix and its echo of the input.
    if (const std::size_t colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
    if (const std::size_t echo = what.find("; last read:"); echo != std::string::npos) what.erase(echo);
    return fail("not JSON at byte " + std::to_string(position) + ": " + printable(what));
  }

 protected:
  struct Frame {
    bool is_object;
    std::string key;        // of an object: the member being read
    std::size_t index = 0;  // of an array: the element being read
  };

  bool fail(std::string message) {
    if (!failed) error = std::move(message);
    failed = true;
    return false;
  }

  // The path of the value being read, as the report's messages write it.
  std::string path() const {
    if (frames_.empty()) return DOCUMENT_PATH;
    std::string p;
    for (const Frame& f : frames_) p = f.is_object ? member_path(p, excerpt(f.key)) : element_path(p, f.index);
    return p;
  }

  std::size_t depth() const { return frames_.size(); }
  const Frame& innermost() const { return frames_.back(); }

  // A value, with its text when it is a number, at path().
  virtual void on_value(json v, const std::string* number_text) = 0;
  // A container opens at path(); it is entered next.
  virtual void on_open(bool is_object) = 0;
  virtual void on_close() {}
  virtual bool on_key() { return true; }

 private:
  // A value of the container being read is complete.
  void done() {
    if (!frames_.empty() && !frames_.back().is_object) frames_.back().index++;
  }

  bool value(json v, const std::string* text) {
    on_value(std::move(v), text);
    done();
    return true;
  }

  bool open(bool is_object) {
    if (frames_.size() >= JSON_DEPTH_LIMIT)
      return fail(path() + ": nested deeper than any report (" + std::to_string(JSON_DEPTH_LIMIT) +
                  " levels)");
    on_open(is_object);
    frames_.push_back({is_object, {}, 0});
    return true;
  }

  bool close() {
    frames_.pop_back();
    on_close();
    done();
    return true;
  }

  std::vector<Frame> frames_;
};

// Builds the document, refusing a key twice in one object.
class Builder : public PathTracker {
 public:
  json root;

 protected:
  void on_value(json v, const std::string*) override { place(std::move(v)); }
  void on_open(bool is_object) override {
    containers_.push_back(place(is_object ? json::object() : json::array()));
  }
  void on_close() override { containers_.pop_back(); }
  bool on_key() override {
    if (containers_.back()->contains(innermost().key))
      return fail(path() + ": the key appears twice in one object");
    return true;
  }

 private:
  // Puts a value where the parser is and returns where it went.
  json* place(json v) {
    if (containers_.empty()) {
      root = std::move(v);
      return &root;
    }
    json& container = *containers_.back();
    if (innermost().is_object) return &(container[innermost().key] = std::move(v));
    container.push_back(std::move(v));
    return &container.back();
  }

  std::vector<json*> containers_;
};

// Builds nothing; keeps the text of the first number at one path.
class NumberFinder : public PathTracker {
 public:
  explicit NumberFinder(std::string wanted) : wanted_(std::move(wanted)) {}
  std::optional<std::string> found;

 protected:
  void on_value(json, const std::string* text) override {
    if (text && !found && path() == wanted_) found = *text;
  }
  void on_open(bool) override {}

 private:
  std::string wanted_;
};

}  // namespace

JsonDocument read_json(std::string_view text) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    return {std::nullopt, "not JSON at byte " + std::to_string(nul + 1) + ": a NUL byte"};
  Builder builder;
  const bool parsed = json::sax_parse(text, &builder, json::input_format_t::json, true, false);
  if (!parsed || builder.failed)
    return {std::nullopt, builder.error.empty() ? std::string("not JSON") : builder.error};
  return {std::move(builder.root), ""};
}

std::optional<std::string> raw_number(std::string_view text, const std::string& path) {
  NumberFinder finder(path);
  json::sax_parse(text, &finder, json::input_format_t::json, true, false);
  return finder.found;
}
