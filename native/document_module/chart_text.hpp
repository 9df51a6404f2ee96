#pragma once
// A chart's JSON text, joined from fragments that a caller encodes once per
// profile and language. The text is written in code points of one width (1, 2 or
// 4 bytes), the narrowest that holds its widest character, so that it becomes a
// string without being decoded.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chart.hpp"
#include "flow/periods.hpp"

namespace kaldra::ziwei::document {

// A text being written in code points of one width, into storage its owner gives: the
// owner's grow makes room for at least `needed` code points and says how many there
// are. (The package's document is written straight into the string that holds it.)
template <typename Char>
class TextBuffer {
public:
    using Grow = Char* (*)(void* owner, std::size_t needed, std::size_t* capacity);

    TextBuffer(void* owner, Grow grow) noexcept : owner_(owner), grow_(grow) {}
    template <typename From>
    void append(const From* begin, std::size_t count) {
        if (capacity_ - size_ < count) {
            data_ = grow_(owner_, size_ + count, &capacity_);
        }
        std::copy_n(begin, count, data_ + size_);
        size_ += count;
    }
    std::size_t size() const noexcept { return size_; }

private:
    void* owner_;
    Grow grow_;
    Char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The code point a text's width is named by, as PyUnicode_New takes it: 0x7F for
// ASCII, 0xFF, 0xFFFF or 0x10FFFF.
std::uint32_t width_of(std::uint32_t max_char) noexcept;

// One encoded piece of JSON, kept in the narrowest width its code points fit.
class Fragment {
public:
    explicit Fragment(const std::u32string& text);

    // The width it needs (see width_of).
    std::uint32_t width() const noexcept { return width_; }
    template <typename Char>
    void append_to(TextBuffer<Char>* out) const {
        if (width_ <= 0xFF) {
            // As unsigned bytes: a signed char past 0x7F would widen to a code point past 0xFF00.
            out->append(reinterpret_cast<const unsigned char*>(latin1_.data()), latin1_.size());
        } else if (width_ <= 0xFFFF) {
            out->append(narrow_.data(), narrow_.size());
        } else {
            out->append(wide_.data(), wide_.size());
        }
    }

private:
    std::uint32_t width_ = 0x7F;
    std::string latin1_;
    std::u16string narrow_;
    std::u32string wide_;
};

// Where the writers of a chart put its text: a TextSink appends it to a buffer,
// a WidthSink notes the widest fragment it holds (punctuation and digits are
// ASCII and never widen it). One walk of the chart serves both.
template <typename Char>
class TextSink {
public:
    explicit TextSink(TextBuffer<Char>* out) noexcept : out_(out) {}
    void fragment(const Fragment& fragment) { fragment.append_to(out_); }
    void ascii(std::string_view text) { out_->append(text.data(), text.size()); }
    void integer(std::int32_t value);

private:
    TextBuffer<Char>* out_;
};

class WidthSink {
public:
    void fragment(const Fragment& fragment) noexcept { widest_ = std::max(widest_, fragment.width()); }
    void ascii(std::string_view) noexcept {}
    void integer(std::int32_t) noexcept {}
    std::uint32_t widest() const noexcept { return widest_; }

private:
    std::uint32_t widest_ = 0x7F;
};

// The encoded texts of an engine's charts in one language, as the package gives
// them: JSON values, but for star_heads (each up to and with "brightness":).
struct FragmentTexts {
    std::vector<std::u32string> star_heads;       // by StarId
    std::vector<std::u32string> brightness;       // by level + 1: null first
    std::vector<std::u32string> marks;            // by transformation mark bit
    std::vector<std::u32string> branches;         // 12 signs
    std::vector<std::u32string> stems;            // 10 signs
    std::vector<std::u32string> palace_names;     // 12, in palace order
    std::vector<std::u32string> pillars;          // 120, by stem * 12 + branch
    std::vector<std::u32string> zodiac;           // 12, by branch
    std::vector<std::u32string> bureaus;          // by index
    std::vector<std::u32string> branch_keys;      // 12 strings
    std::vector<std::u32string> star_references;  // by StarId
    std::vector<std::u32string> kinds;            // 4 strings: lu, quan, ke, ji
};

// The fragments of an engine's charts in one language, and the chart's parts
// written from them.
class Fragments {
public:
    // Throws std::invalid_argument when a list of fixed length has another.
    explicit Fragments(const FragmentTexts& texts);

    // The width of a chart's parts (see width_of), as the writers below give them.
    std::uint32_t width(const ZiweiChart& chart, std::int32_t oldest_age, SmallLimitYear small_limit_year) const;
    // ,"solar_pillars":{...},"lunar_pillars":{...},"zodiac":...
    template <typename Sink>
    void write_pillars(const ZiweiChart& chart, Sink& sink) const;
    // ,"bureau":... through "transformations":{...}.
    template <typename Sink>
    void write_summary(const ZiweiChart& chart, Sink& sink) const;
    // ,"palaces":[...], their small-limit ages up to oldest_age.
    template <typename Sink>
    void write_palaces(const ZiweiChart& chart, std::int32_t oldest_age, SmallLimitYear small_limit_year,
                       Sink& sink) const;

private:
    // A star at a brightness level: its whole text when it has no transformation
    // mark, and its text up to the marks' list.
    struct StarTexts {
        std::vector<Fragment> unmarked;  // by level + 1
        std::vector<Fragment> opening;   // by level + 1
    };

    std::int8_t level_of(const ZiweiChart& chart, StarId star, std::uint8_t branch) const;
    const Fragment& star_reference(StarId star) const;

    std::vector<StarTexts> stars_;  // by StarId
    std::vector<Fragment> marks_;
    std::vector<Fragment> branches_;
    std::vector<Fragment> stems_;
    std::vector<Fragment> palace_names_;
    std::vector<Fragment> pillars_;
    std::vector<Fragment> zodiac_;
    std::vector<Fragment> bureaus_;
    std::vector<Fragment> branch_keys_;
    std::vector<Fragment> star_references_;
    std::vector<Fragment> kinds_;
    Fragment null_;
    std::uint32_t widest_ = 0x7F;       // of every fragment
    std::uint32_t every_chart_ = 0x7F;  // of the palace names, which every chart uses
};

}  // namespace kaldra::ziwei::document
