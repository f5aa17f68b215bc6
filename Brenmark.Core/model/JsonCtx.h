#pragma once
// The one JSON serializer context: every document that maps onto a record is read and written here.
//
// Rules: a leading UTF-8 byte-order mark is skipped; keys are the member names with a lower-case
// first letter (plus per-type overrides), matched exactly; unknown members are skipped whole;
// numbers only as JSON numbers, whole numbers without fraction or exponent and within range; null
// only for texts, records, lists, maps and optional values; depth at most 64; no comments or
// trailing commas. Writing leaves out absent values and escapes as `AppendEscaped` says.
//
// A described struct is readable and writable only when registered with BRENMARK_JSON(Type) next to
// its declaration; asking for any other type does not compile.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <boost/system/error_code.hpp>

#include "model/DateTimeOffset.h"
#include "model/Record.h"

namespace brenmark {

// A document that is not well-formed JSON or does not fit the type it is read as.
class JsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

template <class T>
struct JsonRecord : std::false_type {};

// Registers a described record with the serializer context (use inside namespace brenmark).
#define BRENMARK_JSON(Type) \
    template <>             \
    struct JsonRecord<Type> : std::true_type {};

// A record may give some members a key of their own by declaring an overload of this function
// for a pointer to its type; the default keeps the camel-case key.
constexpr std::string_view JsonKeyOverride(const void*, std::string_view) {
    return {};
}

namespace json_detail {

// Keys of a record's members in declaration order.
template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class P>
struct MemberType;
template <class R, class C>
struct MemberType<R C::*> {
    using type = R;
};

template <class T>
struct IsJson : std::false_type {};

template <class D>
using MemberIsJson = IsJson<typename MemberType<std::remove_cv_t<decltype(D::pointer)>>::type>;
template <class T>
struct MembersAreJson : boost::mp11::mp_all_of<Members<T>, MemberIsJson> {};

// A record is readable and writable when it is registered and so is every member's type.
template <Described T>
struct IsJson<T> : std::conjunction<JsonRecord<T>, MembersAreJson<T>> {};
template <>
struct IsJson<std::string> : std::true_type {};
template <>
struct IsJson<std::int32_t> : std::true_type {};
template <>
struct IsJson<std::int64_t> : std::true_type {};
template <>
struct IsJson<bool> : std::true_type {};
template <>
struct IsJson<DateTimeOffset> : std::true_type {};
template <class T>
struct IsJson<std::optional<T>> : IsJson<T> {};
template <class T>
struct IsJson<std::vector<T>> : IsJson<T> {};
template <class V>
struct IsJson<std::unordered_map<std::string, V>> : IsJson<V> {};

}  // namespace json_detail

template <class T>
concept JsonType = json_detail::IsJson<T>::value;

namespace json_detail {

enum class EventKind { Null, Bool, Int64, Uint64, Double, String, ObjectBegin, ArrayBegin };

struct Event {
    EventKind Kind = EventKind::Null;
    bool Bool = false;
    std::int64_t Int = 0;
    std::uint64_t Uint = 0;
    double Double = 0;
    std::string_view Str;
};

class Reader;

// One open container (or the document root) of the document being read.
class Frame {
  public:
    virtual ~Frame() = default;
    virtual bool Key(Reader& reader, std::string_view key) = 0;
    virtual bool Value(Reader& reader, const Event& event) = 0;
    virtual void AppendPath(std::string& path) const = 0;
};

// Drives Boost.JSON's push parser over a stack of typed frames; no document tree is built.
class Reader {
  public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    template <class F, class... Args>
    void Push(Args&&... args) {
        static_assert(sizeof(F) <= kFrameSize && alignof(F) <= alignof(std::max_align_t));
        if (depth_ == kMaxFrames) throw JsonError("document nested too deeply");
        frames_[depth_] = new (storage_[depth_]) F(std::forward<Args>(args)...);
        ++depth_;
    }
    void Pop();
    Frame* Top() const { return depth_ ? frames_[depth_ - 1] : nullptr; }

    // The next value is skipped whole, nested containers included.
    void SkipNext() { skipNext_ = true; }
    // Records a type mismatch at the current position; always returns false.
    bool Fail(std::string_view what);

    // The document's expected length (such as a reply's Content-Length); 0 when unknown. It is only
    // a hint for sizing arrays (see NextCapacity) and need not be right.
    void ExpectSize(std::uint64_t bytes) { expected_ = bytes; }
    // Bytes fed before the piece being parsed.
    std::uint64_t Offset() const { return offset_; }

    // The one sizing policy of the reader: the capacity an array that began at byte `start` grows
    // to when its `size` elements of `elementBytes` each fill it. Without an expected length it
    // doubles. With one, once the first MiB of the array is in, it goes straight to the count that
    // the rest of the document suggests (moving a large array through every doubling costs more
    // than reading it), an eighth more at the least. Announced bytes are not received bytes: that
    // jump never reserves more than kReservePerByte bytes per byte received so far, so a length
    // that overstates the body cannot make the reader hold much more than the body; doubling,
    // bounded by the elements already held, stays allowed.
    std::size_t NextCapacity(std::size_t size, std::uint64_t start, std::size_t elementBytes) const;
    static constexpr std::uint64_t kReservePerByte = 4;

    // Feeds more document text; throws JsonError. A leading UTF-8 byte-order mark is skipped.
    void Feed(const char* data, std::size_t size);
    // Ends the document; throws JsonError when it is incomplete.
    void Finish();

    // Parser events, called by the parser's handler.
    bool OnValue(const Event& event);
    bool OnKey(std::string_view key);
    bool OnEnd();

  private:
    static constexpr std::size_t kFrameSize = 64;
    static constexpr int kMaxFrames = 66;

    struct Parser;
    void Parse(const char* data, std::size_t size);
    // The element count the array will probably reach, judged from the expected length; 0 when
    // that is not yet known.
    std::size_t EstimateCount(std::size_t count, std::uint64_t start) const;
    void Check(const boost::system::error_code& ec, std::size_t consumed);

    alignas(std::max_align_t) unsigned char storage_[kMaxFrames][kFrameSize];
    Frame* frames_[kMaxFrames] = {};
    int depth_ = 0;
    bool skipNext_ = false;
    int skipDepth_ = 0;
    std::string error_;
    std::uint64_t offset_ = 0;
    std::uint64_t received_ = 0;  // bytes fed so far, the piece being parsed included
    std::uint64_t expected_ = 0;
    bool started_ = false;      // past the byte-order mark, if there was one
    std::size_t markSeen_ = 0;  // bytes of a byte-order mark seen so far
    std::unique_ptr<Parser> parser_;
};

// Appends `text` as a JSON string. Every character from U+007F upwards (astral ones as surrogate
// pairs) and " & ' + < > ` are written as \uXXXX, control characters as \b \t \n \f \r or
// \uXXXX, backslash as \\; invalid UTF-8 is written as U+FFFD. With `plainUtf8`, only control
// characters (U+007F..U+009F included), the quotation mark (as \") and backslash are escaped and
// all other text stays plain UTF-8.
void AppendEscaped(std::string& out, std::string_view text, bool plainUtf8 = false);

template <class T>
const auto& KeysOf() {
    static const auto keys = [] {
        std::array<std::string, boost::mp11::mp_size<Members<T>>::value> out;
        std::size_t i = 0;
        boost::mp11::mp_for_each<Members<T>>([&](auto d) {
            std::string_view name = d.name;
            std::string_view custom = JsonKeyOverride(static_cast<const T*>(nullptr), name);
            std::string key(custom.empty() ? name : custom);
            if (custom.empty() && !key.empty() && key[0] >= 'A' && key[0] <= 'Z')
                key[0] = char(key[0] - 'A' + 'a');
            out[i++] = std::move(key);
        });
        return out;
    }();
    return keys;
}

// Keys already escaped and followed by a colon, for the writer.
template <class T>
const auto& EncodedKeysOf() {
    static const auto keys = [] {
        std::array<std::string, boost::mp11::mp_size<Members<T>>::value> out;
        for (std::size_t i = 0; i < out.size(); ++i) {
            AppendEscaped(out[i], KeysOf<T>()[i]);
            out[i] += ':';
        }
        return out;
    }();
    return keys;
}

bool Assign(Reader& r, std::string& target, const Event& e);
bool Assign(Reader& r, std::int32_t& target, const Event& e);
bool Assign(Reader& r, std::int64_t& target, const Event& e);
bool Assign(Reader& r, bool& target, const Event& e);
bool Assign(Reader& r, DateTimeOffset& target, const Event& e);
template <class T>
bool Assign(Reader& r, std::optional<T>& target, const Event& e);
template <class T>
bool Assign(Reader& r, std::vector<T>& target, const Event& e);
template <class V>
bool Assign(Reader& r, std::unordered_map<std::string, V>& target, const Event& e);
template <Described T>
bool Assign(Reader& r, T& target, const Event& e);

template <class T>
class ObjectFrame final : public Frame {
  public:
    explicit ObjectFrame(T* target) : target_(target) {}

    bool Key(Reader& r, std::string_view key) override {
        const auto& keys = KeysOf<T>();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) {
                member_ = i;
                return true;
            }
        }
        member_ = kNone;
        r.SkipNext();
        return true;
    }

    bool Value(Reader& r, const Event& e) override {
        if (member_ == kNone) return r.Fail("unexpected value");
        return boost::mp11::mp_with_index<boost::mp11::mp_size<Members<T>>::value>(member_, [&](auto index) {
            using D = boost::mp11::mp_at_c<Members<T>, decltype(index)::value>;
            return Assign(r, target_->*D::pointer, e);
        });
    }

    void AppendPath(std::string& path) const override {
        if (member_ == kNone) return;
        path += '.';
        path += KeysOf<T>()[member_];
    }

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    T* target_;
    std::size_t member_ = kNone;
};

// Asks the system to back a large buffer with huge pages: filling a buffer of many megabytes
// otherwise takes a page fault every 4 KiB, which dominates reading a document like the manifest.
void AdviseLarge(const void* data, std::size_t bytes);

template <class T>
class ArrayFrame final : public Frame {
  public:
    ArrayFrame(std::vector<T>* target, std::uint64_t start) : target_(target), start_(start) {}
    bool Key(Reader&, std::string_view) override { return false; }
    bool Value(Reader& r, const Event& e) override {
        if (target_->size() == target_->capacity()) Grow(r);
        return Assign(r, target_->emplace_back(), e);
    }
    void AppendPath(std::string& path) const override {
        path += '[';
        path += std::to_string(target_->empty() ? 0 : target_->size() - 1);
        path += ']';
    }

  private:
    void Grow(const Reader& r) {
        target_->reserve(r.NextCapacity(target_->size(), start_, sizeof(T)));
        AdviseLarge(target_->data(), target_->capacity() * sizeof(T));
    }

    std::vector<T>* target_;
    std::uint64_t start_;
};

template <class V>
class MapFrame final : public Frame {
  public:
    explicit MapFrame(std::unordered_map<std::string, V>* target) : target_(target) {}
    bool Key(Reader&, std::string_view key) override {
        auto [it, inserted] = target_->try_emplace(std::string(key));
        if (!inserted) it->second = V{};  // the last of two equal keys wins
        current_ = &*it;
        return true;
    }
    bool Value(Reader& r, const Event& e) override { return Assign(r, current_->second, e); }
    void AppendPath(std::string& path) const override {
        if (!current_) return;
        path += "['";
        path += current_->first;
        path += "']";
    }

  private:
    std::unordered_map<std::string, V>* target_;
    std::pair<const std::string, V>* current_ = nullptr;
};

template <class T>
class RootFrame final : public Frame {
  public:
    explicit RootFrame(std::optional<T>* target) : target_(target) {}
    bool Key(Reader&, std::string_view) override { return false; }
    bool Value(Reader& r, const Event& e) override {
        if (e.Kind == EventKind::Null) {
            target_->reset();
            return true;
        }
        return Assign(r, target_->emplace(), e);
    }
    void AppendPath(std::string& path) const override { path += "$"; }

  private:
    std::optional<T>* target_;
};

template <class T>
bool Assign(Reader& r, std::optional<T>& target, const Event& e) {
    if (e.Kind == EventKind::Null) {
        target.reset();
        return true;
    }
    return Assign(r, target.emplace(), e);
}

template <class T>
bool Assign(Reader& r, std::vector<T>& target, const Event& e) {
    target.clear();
    if (e.Kind == EventKind::Null) return true;
    if (e.Kind != EventKind::ArrayBegin) return r.Fail("expected an array");
    r.Push<ArrayFrame<T>>(&target, r.Offset());
    return true;
}

template <class V>
bool Assign(Reader& r, std::unordered_map<std::string, V>& target, const Event& e) {
    target.clear();
    if (e.Kind == EventKind::Null) return true;
    if (e.Kind != EventKind::ObjectBegin) return r.Fail("expected an object");
    r.Push<MapFrame<V>>(&target);
    return true;
}

template <Described T>
bool Assign(Reader& r, T& target, const Event& e) {
    if (e.Kind == EventKind::Null) {
        target = T{};
        return true;
    }
    if (e.Kind != EventKind::ObjectBegin) return r.Fail("expected an object");
    r.Push<ObjectFrame<T>>(&target);
    return true;
}

// Writer.
void WriteValue(std::string& out, const std::string& value);
void WriteValue(std::string& out, std::int32_t value);
void WriteValue(std::string& out, std::int64_t value);
void WriteValue(std::string& out, bool value);
void WriteValue(std::string& out, const DateTimeOffset& value);
template <class T>
void WriteValue(std::string& out, const std::optional<T>& value);
template <class T>
void WriteValue(std::string& out, const std::vector<T>& value);
template <class V>
void WriteValue(std::string& out, const std::unordered_map<std::string, V>& value);
template <Described T>
void WriteValue(std::string& out, const T& value);

template <class T>
void WriteValue(std::string& out, const std::optional<T>& value) {
    if (value) {
        WriteValue(out, *value);
    } else {
        out += "null";
    }
}

template <class T>
void WriteValue(std::string& out, const std::vector<T>& value) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (i) out += ',';
        WriteValue(out, value[i]);
    }
    out += ']';
}

template <class V>
void WriteValue(std::string& out, const std::unordered_map<std::string, V>& value) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value) {
        if (!first) out += ',';
        first = false;
        AppendEscaped(out, key);
        out += ':';
        WriteValue(out, item);
    }
    out += '}';
}

template <class T>
struct IsOptionalValue : std::false_type {};
template <class T>
struct IsOptionalValue<std::optional<T>> : std::true_type {};

template <Described T>
void WriteValue(std::string& out, const T& value) {
    out += '{';
    bool first = true;
    std::size_t i = 0;
    boost::mp11::mp_for_each<Members<T>>([&](auto d) {
        const auto& member = value.*d.pointer;
        const std::size_t index = i++;
        if constexpr (IsOptionalValue<std::remove_cvref_t<decltype(member)>>::value) {
            if (!member) return;  // absent values are left out
        }
        if (!first) out += ',';
        first = false;
        out += EncodedKeysOf<T>()[index];
        WriteValue(out, member);
    });
    out += '}';
}

}  // namespace json_detail

namespace JsonCtx {

// Reads a document that is being received piece by piece, without holding its text.
template <JsonType T>
class StreamReader {
  public:
    StreamReader() { reader_.Push<json_detail::RootFrame<T>>(&value_); }
    // The document's length when it is known before it arrives (a reply's Content-Length): large
    // arrays are then sized about once instead of growing step by step, within the bound of
    // json_detail::Reader::NextCapacity.
    void ExpectSize(std::uint64_t bytes) { reader_.ExpectSize(bytes); }
    void Feed(std::string_view text) { reader_.Feed(text.data(), text.size()); }
    // The value; none when the document is the literal null. Throws JsonError.
    std::optional<T> Finish() {
        reader_.Finish();
        return std::move(value_);
    }

  private:
    std::optional<T> value_;
    json_detail::Reader reader_;
};

// Reads a whole document; none when it is the literal null. Throws JsonError.
template <JsonType T>
std::optional<T> Read(std::string_view json) {
    StreamReader<T> reader;
    reader.Feed(json);
    return reader.Finish();
}

template <JsonType T>
void Write(const T& value, std::string& out) {
    json_detail::WriteValue(out, value);
}

template <JsonType T>
std::string Write(const T& value) {
    std::string out;
    Write(value, out);
    return out;
}

}  // namespace JsonCtx

}  // namespace brenmark
