/*
 * Reads JSON piece by piece through Boost.JSON's basic_parser and hands each event to the top
 * frame of a stack, without building a document tree here. Feed deals with a leading byte-order
 * mark, Parse runs the parser, and Handler turns its callbacks into events for OnValue, OnKey and
 * OnEnd. Finish has to follow the last piece, because only then does the parser learn that the
 * input is over. A refusal is kept as text in error_ and thrown as JsonError once the parser has
 * returned. The functions at the end write values as JSON text.
 */
#include "model/JsonCtx.h"

#include <sys/mman.h>
#include <unistd.h>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cstdint>
#include <limits>

#include "model/Text.h"

namespace brenmark::json_detail {

namespace {

Event Of(EventKind kind) {
    Event e;
    e.Kind = kind;
    return e;
}

// Each callback returns false with an error code set to stop the parser; that is how a refusal by
// the reader ends the parse.
class Handler {
  public:
    // basic_parser reads these four limits from its handler; at the maximum, no text or container
    // is refused for its size.
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

    explicit Handler(Reader* reader) : reader_(reader) {}

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_object_begin(boost::system::error_code& ec) { return Value(Of(EventKind::ObjectBegin), ec); }
    bool on_object_end(std::size_t, boost::system::error_code& ec) { return Check(reader_->OnEnd(), ec); }
    bool on_array_begin(boost::system::error_code& ec) { return Value(Of(EventKind::ArrayBegin), ec); }
    bool on_array_end(std::size_t, boost::system::error_code& ec) { return Check(reader_->OnEnd(), ec); }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        buffer_.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
        return Check(reader_->OnKey(Complete(s)), ec);
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        buffer_.append(s.data(), s.size());
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
        Event e = Of(EventKind::String);
        e.Str = Complete(s);
        return Value(e, ec);
    }
    // The parts can be ignored because the parser works out the number itself and passes the
    // finished value to one of the next three callbacks.
    bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_int64(std::int64_t v, boost::json::string_view, boost::system::error_code& ec) {
        Event e = Of(EventKind::Int64);
        e.Int = v;
        return Value(e, ec);
    }
    // Boost.JSON comes here only for whole numbers too large for int64; 5 arrives through
    // on_int64, and 5.0 through on_double.
    bool on_uint64(std::uint64_t v, boost::json::string_view, boost::system::error_code& ec) {
        Event e = Of(EventKind::Uint64);
        e.Uint = v;
        return Value(e, ec);
    }
    bool on_double(double v, boost::json::string_view, boost::system::error_code& ec) {
        Event e = Of(EventKind::Double);
        e.Double = v;
        return Value(e, ec);
    }
    bool on_bool(bool v, boost::system::error_code& ec) {
        Event e = Of(EventKind::Bool);
        e.Bool = v;
        return Value(e, ec);
    }
    bool on_null(boost::system::error_code& ec) { return Value(Of(EventKind::Null), ec); }
    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

  private:
    // A text arrives in parts when it spans two fed pieces; the final part completes it.
    std::string_view Complete(boost::json::string_view last) {
        // An unsplit text is passed on without a copy, so the view points into the parser's memory
        // and holds only during the callback.
        if (buffer_.empty()) return {last.data(), last.size()};
        buffer_.append(last.data(), last.size());
        // The swap keeps the joined text alive in held_ while buffer_ is emptied for the next
        // text. The view holds until another split text is completed.
        held_.swap(buffer_);
        buffer_.clear();
        return held_;
    }
    bool Value(const Event& e, boost::system::error_code& ec) { return Check(reader_->OnValue(e), ec); }
    static bool Check(bool ok, boost::system::error_code& ec) {
        // This code only marks the stop; the reader's own message is in error_, which
        // Reader::Check looks at first.
        if (!ok) ec = boost::json::error::exception;
        return ok;
    }

    Reader* reader_;
    std::string buffer_;
    std::string held_;
};

boost::json::parse_options Options() {
    boost::json::parse_options o;
    // The parser counts this depth itself, so containers the reader skips count towards the 64 as
    // well.
    o.max_depth = 64;
    o.allow_comments = false;
    o.allow_trailing_commas = false;
    // Ill-formed UTF-8 ends the parse, so keys and strings that reach a frame are valid UTF-8.
    o.allow_invalid_utf8 = false;
    return o;
}

}  // namespace

struct Reader::Parser {
    // basic_parser builds its Handler from the arguments after the options, here the reader's
    // address.
    explicit Parser(Reader* reader) : parser(Options(), reader) {}
    boost::json::basic_parser<Handler> parser;
};

// The handler keeps this address, so the reader has to stay where it was constructed.
Reader::Reader() : parser_(std::make_unique<Parser>(this)) {}

// A document that broke off or failed leaves frames open; they are destroyed here, innermost
// first.
Reader::~Reader() {
    while (depth_ > 0)
        Pop();
}

// The destructor is called directly and no memory is released here: a frame is ended in place.
// Lowering depth_ first makes it the index of the frame to end.
void Reader::Pop() {
    --depth_;
    frames_[depth_]->~Frame();
    frames_[depth_] = nullptr;
}

// Builds the path from the outermost frame to the innermost, so it has to run while the frames are
// still on the stack. The result is false in every case, which lets callers write `return
// r.Fail(...)`.
bool Reader::Fail(std::string_view what) {
    std::string path;
    for (int i = 0; i < depth_; ++i)
        frames_[i]->AppendPath(path);
    error_ = std::string(what) + " at " + path;
    return false;
}

// Passes a value to the top frame unless it lies in a skipped part. skipNext_ drops one value; if
// that value is a container, skipDepth_ counts the open brackets until it closes. Skipping
// {"a":[1]} takes skipDepth_ to 1 at the brace, 2 at the bracket, then back to 1 and 0.
bool Reader::OnValue(const Event& e) {
    const bool opens = e.Kind == EventKind::ObjectBegin || e.Kind == EventKind::ArrayBegin;
    if (skipDepth_ > 0) {
        if (opens) ++skipDepth_;
        return true;
    }
    if (skipNext_) {
        skipNext_ = false;
        if (opens) skipDepth_ = 1;
        return true;
    }
    Frame* top = Top();
    if (!top) return Fail("unexpected value");
    return top->Value(*this, e);
}

bool Reader::OnKey(std::string_view key) {
    if (skipDepth_ > 0) return true;
    return Top()->Key(*this, key);
}

// Outside a skipped part, each end pops exactly one frame. A frame that accepts an opening value
// must therefore have pushed one for it, or started a skip, or the stack no longer matches the
// document.
bool Reader::OnEnd() {
    if (skipDepth_ > 0) {
        --skipDepth_;
        return true;
    }
    Pop();
    return true;
}

// The reader's message comes first because the parser's code for a refusal says nothing about its
// cause. `consumed` counts within the current piece, so offset_ is added to give a position in the
// whole input.
void Reader::Check(const boost::system::error_code& ec, std::size_t consumed) {
    if (!ec) return;
    if (!error_.empty()) throw JsonError(error_);
    throw JsonError(ec.message() + " at byte " + std::to_string(offset_ + consumed));
}

void Reader::Feed(const char* data, std::size_t size) {
    std::string_view piece(data, size);
    if (!started_) {
        // Some servers put a UTF-8 byte-order mark before the document; it may arrive split.
        static constexpr std::string_view kMark = "\xEF\xBB\xBF";
        // markSeen_ carries over between calls: with pieces EF BB and BF 7B 7D it goes to 2, then
        // 3, and the parser sees only "{}".
        while (!piece.empty() && markSeen_ < kMark.size() && piece.front() == kMark[markSeen_]) {
            ++markSeen_;
            piece.remove_prefix(1);
        }
        if (markSeen_ < kMark.size() && piece.empty()) return;  // the rest of a mark may follow
        started_ = true;
        if (markSeen_ == kMark.size()) {
            // The parser never sees the mark, but its three bytes count in the positions that
            // errors report.
            offset_ += markSeen_;
        } else if (markSeen_ > 0) {
            Parse(kMark.data(), markSeen_);  // part of a mark is no document: the parser says so
        }
    }
    Parse(piece.data(), piece.size());
}

void Reader::Parse(const char* data, std::size_t size) {
    // Set before the parser runs, because its callbacks may ask NextCapacity for a size while
    // offset_ still stands at the start of this piece.
    received_ = offset_ + size;
    boost::system::error_code ec;
    // `true` says that more may follow, so a piece may end in the middle of a token without an
    // error.
    const std::size_t n = parser_->parser.write_some(true, data, size, ec);
    Check(ec, n);
    offset_ += n;
    // The parser stops where its one document ends; anything but white space after it is an error.
    if (n < size) throw JsonError("unexpected text after the document at byte " + std::to_string(offset_));
}

// Projects the element count of an array that began at byte `start` from its density so far. With
// start 0, 10000 elements in 2 MiB and 20 MiB expected, that is 100000, and 112500 with the added
// eighth. The result 0 means no estimate.
std::size_t Reader::EstimateCount(std::size_t count, std::uint64_t start) const {
    // The offset lags the parser by at most one piece, so past the first MiB of the array the
    // estimate is close, and it errs high; an eighth more covers entries that run longer later.
    constexpr std::uint64_t kSample = 1u << 20;
    // This also keeps the subtractions below from wrapping and the divisor above zero.
    if (expected_ <= offset_ || offset_ < start + kSample) return 0;
    const double perByte = static_cast<double>(count) / static_cast<double>(offset_ - start);
    const double estimate = perByte * static_cast<double>(expected_ - start) * 1.125;
    // No more elements than the rest of the document can hold ("x," at the least).
    const std::uint64_t most = (expected_ - start) / 2;
    return estimate < static_cast<double>(most) ? static_cast<std::size_t>(estimate)
                                                : static_cast<std::size_t>(most);
}

// Chooses the next capacity of a growing array. Without an estimate it doubles, from 8 upwards. An
// estimate is capped in proportion to the bytes already received, so an overstated expected_
// cannot reserve memory far beyond the input; the cap never falls below doubling. With an estimate
// and size 800 the result is at least 901, so the array grows in every case.
std::size_t Reader::NextCapacity(std::size_t size, std::uint64_t start, std::size_t elementBytes) const {
    const std::size_t doubled = std::max<std::size_t>(8, size * 2);
    const std::size_t estimate = EstimateCount(size, start);
    if (!estimate) return doubled;
    const std::uint64_t bound = received_ * kReservePerByte / std::max<std::size_t>(elementBytes, 1);
    const std::size_t most = bound > doubled ? static_cast<std::size_t>(bound) : doubled;
    return std::max(std::min(estimate, most), size + size / 8 + 1);
}

void AdviseLarge(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::size_t kHugePage = 2u << 20;
    // A smaller block cannot contain a whole huge page of this size.
    if (bytes < kHugePage) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned start. Rounding the start up and the end down leaves out pages
    // shared with other data: with 4096-byte pages, data at 5000 starts at 8192. The mask relies
    // on the page size being a power of two.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only
#else
    (void)data, (void)bytes;
#endif
}

void Reader::Finish() {
    if (!started_ && markSeen_ > 0) {
        started_ = true;
        Parse("\xEF\xBB\xBF", markSeen_);  // a document cut inside its byte-order mark
    }
    boost::system::error_code ec;
    // `false` ends the input. An empty or cut-off document fails here, and a bare number such as
    // 12 is completed only now, since more digits could have followed; callbacks may therefore
    // still run.
    const std::size_t n = parser_->parser.write_some(false, nullptr, 0, ec);
    Check(ec, n);
}

// Null empties a string, while the other overloads refuse it.
bool Assign(Reader& r, std::string& target, const Event& e) {
    if (e.Kind == EventKind::Null) {
        target.clear();
        return true;
    }
    if (e.Kind != EventKind::String) return r.Fail("expected a string");
    // Copied, because the event's view does not outlast the callback.
    target.assign(e.Str);
    return true;
}

// Stores a whole number only if it fits the target, which otherwise keeps its value. For int32,
// 3000000000 is "out of range", while 5.0 arrives as a double and is "expected a whole number".
// For int64 only the Uint64 kind is out of range.
template <class Int>
static bool AssignWhole(Reader& r, Int& target, const Event& e) {
    if (e.Kind == EventKind::Int64 && e.Int >= std::numeric_limits<Int>::min() &&
        e.Int <= std::numeric_limits<Int>::max()) {
        target = static_cast<Int>(e.Int);
        return true;
    }
    if (e.Kind == EventKind::Int64 || e.Kind == EventKind::Uint64) return r.Fail("number out of range");
    return r.Fail("expected a whole number");
}

bool Assign(Reader& r, std::int32_t& target, const Event& e) {
    return AssignWhole(r, target, e);
}
bool Assign(Reader& r, std::int64_t& target, const Event& e) {
    return AssignWhole(r, target, e);
}

bool Assign(Reader& r, bool& target, const Event& e) {
    if (e.Kind != EventKind::Bool) return r.Fail("expected true or false");
    target = e.Bool;
    return true;
}

bool Assign(Reader& r, DateTimeOffset& target, const Event& e) {
    if (e.Kind != EventKind::String) return r.Fail("expected a date-time");
    auto parsed = DateTimeOffset::Parse(e.Str);
    if (!parsed) return r.Fail("invalid date-time '" + std::string(e.Str) + "'");
    target = *parsed;
    return true;
}

// Appends `text` as a quoted JSON string. With plainUtf8, characters beyond ASCII stay as they are
// unless they are control characters; without it the output is pure ASCII, and several punctuation
// marks are escaped too.
void AppendEscaped(std::string& out, std::string_view text, bool plainUtf8) {
    static constexpr char hex[] = "0123456789ABCDEF";
    auto unicodeEscape = [&](unsigned v) {
        out += "\\u";
        out += hex[(v >> 12) & 0xF];
        out += hex[(v >> 8) & 0xF];
        out += hex[(v >> 4) & 0xF];
        out += hex[v & 0xF];
    };
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t start = i;
            bool invalid = false;
            // Decoding moves `i` past the sequence, which is why this branch continues without the
            // increment below.
            const char32_t cp = Text::DecodeUtf8(text, i, &invalid);
            if (!plainUtf8 && cp >= 0x10000) {
                const char32_t v = cp - 0x10000;
                unicodeEscape(0xD800 + (v >> 10));
                unicodeEscape(0xDC00 + (v & 0x3FF));
            } else if (!plainUtf8 || Text::IsControl(cp)) {
                unicodeEscape(cp);
            } else if (invalid) {
                // Writes the code point the decoder returned instead of the bad bytes.
                Text::AppendUtf8(out, cp);  // an ill-formed sequence
            } else {
                out.append(text.substr(start, i - start));
            }
            continue;
        }
        ++i;
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '"':
                if (plainUtf8) {
                    out += "\\\"";
                } else {
                    unicodeEscape(c);
                }
                break;
            case '&':
            case '\'':
            case '+':
            case '<':
            case '>':
            case '`':
                if (plainUtf8) {
                    out += static_cast<char>(c);
                } else {
                    unicodeEscape(c);
                }
                break;
            default:
                // JSON demands the escape only below 0x20; 0x7F is escaped as well.
                if (c < 0x20 || c == 0x7F) {
                    unicodeEscape(c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void WriteValue(std::string& out, const std::string& value) {
    AppendEscaped(out, value);
}
void WriteValue(std::string& out, std::int32_t value) {
    out += Text::Format(std::int64_t{value});
}
void WriteValue(std::string& out, std::int64_t value) {
    out += Text::Format(value);
}
void WriteValue(std::string& out, bool value) {
    out += value ? "true" : "false";
}
void WriteValue(std::string& out, const DateTimeOffset& value) {
    // Written as a string in the form that DateTimeOffset::Parse accepts, so Assign can read it
    // back with its offset.
    AppendEscaped(out, value.ToString());
}

}  // namespace brenmark::json_detail
