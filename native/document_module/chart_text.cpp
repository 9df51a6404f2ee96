#include "document_module/chart_text.hpp"

#include <charconv>
#include <stdexcept>
#include <string_view>

#include "common/status.hpp"
#include "document_module/origin_palace.hpp"

namespace kaldra::ziwei::document {

std::uint32_t width_of(std::uint32_t max_char) noexcept {
    if (max_char <= 0x7F) {
        return 0x7F;
    }
    if (max_char <= 0xFF) {
        return 0xFF;
    }
    return max_char <= 0xFFFF ? 0xFFFF : 0x10FFFF;
}

Fragment::Fragment(const std::u32string& text) {
    std::uint32_t max_char = 0;
    for (const char32_t point : text) {
        max_char = std::max<std::uint32_t>(max_char, point);
    }
    width_ = width_of(max_char);
    if (width_ <= 0xFF) {
        latin1_.assign(text.begin(), text.end());
    } else if (width_ <= 0xFFFF) {
        narrow_.assign(text.begin(), text.end());
    } else {
        wide_ = text;
    }
}

namespace {

std::vector<Fragment> fragments_of(const std::vector<std::u32string>& texts) {
    return {texts.begin(), texts.end()};
}

std::vector<Fragment> fragments_of(const std::vector<std::u32string>& texts, std::size_t count, const char* what) {
    if (texts.size() != count) {
        throw std::invalid_argument(std::string("a chart text needs ") + std::to_string(count) + " " + what);
    }
    return fragments_of(texts);
}

}  // namespace

template <typename Char>
void TextSink<Char>::integer(std::int32_t value) {
    std::array<char, 12> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out_->append(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
}

template class TextSink<char>;
template class TextSink<char16_t>;
template class TextSink<char32_t>;

Fragments::Fragments(const FragmentTexts& texts)
    : marks_(fragments_of(texts.marks)),
      branches_(fragments_of(texts.branches, 12, "branches")),
      stems_(fragments_of(texts.stems, 10, "stems")),
      palace_names_(fragments_of(texts.palace_names, 12, "palace names")),
      pillars_(fragments_of(texts.pillars, 120, "pillars")),
      zodiac_(fragments_of(texts.zodiac, 12, "zodiac names")),
      bureaus_(fragments_of(texts.bureaus)),
      branch_keys_(fragments_of(texts.branch_keys, 12, "branch keys")),
      star_references_(fragments_of(texts.star_references, texts.star_heads.size(), "star references")),
      kinds_(fragments_of(texts.kinds, 4, "transformation kinds")),
      null_(U"null") {
    static const std::u32string kMarksOpen = U",\"transformations\":[";
    stars_.reserve(texts.star_heads.size());
    for (const std::u32string& head : texts.star_heads) {
        StarTexts& star = stars_.emplace_back();
        for (const std::u32string& level : texts.brightness) {
            star.opening.emplace_back(head + level + kMarksOpen);
            star.unmarked.emplace_back(head + level + kMarksOpen + U"]}");
            widest_ = std::max(widest_, star.opening.back().width());
        }
    }
    for (const auto* list : {&marks_, &branches_, &stems_, &palace_names_, &pillars_, &zodiac_, &bureaus_,
                             &branch_keys_, &star_references_, &kinds_}) {
        for (const Fragment& fragment : *list) {
            widest_ = std::max(widest_, fragment.width());
        }
    }
    for (const Fragment& name : palace_names_) {
        every_chart_ = std::max(every_chart_, name.width());
    }
}

std::int8_t Fragments::level_of(const ZiweiChart& chart, StarId star, std::uint8_t branch) const {
    std::int8_t level = -1;
    check_status(ZiweiChart::brightness(chart.context().tables(), star, branch, &level), "chart text");
    if (star >= stars_.size() || static_cast<std::size_t>(level + 1) >= stars_[star].opening.size()) {
        throw std::out_of_range("the chart has a star or a brightness level the fragments lack");
    }
    return level;
}

const Fragment& Fragments::star_reference(StarId star) const {
    return star == kNoStar ? null_ : star_references_.at(star);
}

std::uint32_t Fragments::width(const ZiweiChart& chart, std::int32_t oldest_age,
                               SmallLimitYear small_limit_year) const {
    if (every_chart_ == widest_) {
        return widest_;  // no chart can need less, nor more
    }
    WidthSink sink;
    write_pillars(chart, sink);
    write_summary(chart, sink);
    write_palaces(chart, oldest_age, small_limit_year, sink);
    return sink.widest();
}

template <typename Sink>
void Fragments::write_pillars(const ZiweiChart& chart, Sink& sink) const {
    static constexpr std::array<std::string_view, 4> kOpenings = {
        "{\"year\":", ",\"month\":", ",\"day\":", ",\"hour\":"};
    const PillarBlock& pillars = chart.natal().anchors.pillars;
    for (std::size_t index = 0; index < pillars.size(); ++index) {
        if (index % 4 == 0) {
            sink.ascii(index == 0 ? ",\"solar_pillars\":" : "},\"lunar_pillars\":");
        }
        sink.ascii(kOpenings[index % 4]);
        sink.fragment(pillars_.at(pillars[index].stem * 12U + pillars[index].branch));
    }
    sink.ascii("},\"zodiac\":");
    sink.fragment(zodiac_.at(pillars[kLunarYear].branch));
}

template <typename Sink>
void Fragments::write_summary(const ZiweiChart& chart, Sink& sink) const {
    const NatalChart& natal = chart.natal();
    sink.ascii(",\"bureau\":");
    sink.fragment(bureaus_.at(natal.anchors.bureau));
    sink.ascii(decades_move_forward(natal, lunar_birth_year(natal)) ? ",\"moves_forward\":true"
                                                                    : ",\"moves_forward\":false");
    sink.ascii(",\"life_palace\":");
    sink.fragment(branch_keys_.at(natal.anchors.life()));
    sink.ascii(",\"body_palace\":");
    sink.fragment(branch_keys_.at(natal.body_palace));
    sink.ascii(",\"origin_palace\":");
    sink.fragment(branch_keys_.at(origin_branch(natal)));
    sink.ascii(",\"life_master\":");
    sink.fragment(star_reference(natal.life_master));
    sink.ascii(",\"body_master\":");
    sink.fragment(star_reference(natal.body_master));
    sink.ascii(",\"transformations\":{");
    bool first = true;
    for (std::size_t kind = 0; kind < kinds_.size(); ++kind) {
        const StarId star = natal.sihua_stars[kind];
        if (star == kNoStar) {
            continue;  // a kind that marks no star is left out
        }
        if (!first) {
            sink.ascii(",");
        }
        first = false;
        sink.fragment(kinds_[kind]);
        sink.ascii(":");
        sink.fragment(star_reference(star));
    }
    sink.ascii("}");
}

template <typename Sink>
void Fragments::write_palaces(const ZiweiChart& chart, std::int32_t oldest_age, SmallLimitYear small_limit_year,
                              Sink& sink) const {
    const NatalChart& natal = chart.natal();
    std::array<AgeRange, 12> decades{};
    check_status(decade_ages(natal, lunar_birth_year(natal), &decades), "chart text");
    const std::uint8_t year_branch = small_limit_year_branch(natal, small_limit_year);
    std::vector<std::int32_t> ages;
    sink.ascii(",\"palaces\":[");
    for (std::size_t index = 0; index < palace_names_.size(); ++index) {
        const std::uint8_t branch = natal.anchors.palace_branches[index];
        sink.ascii(index == 0 ? "{\"index\":" : ",{\"index\":");
        sink.integer(static_cast<std::int32_t>(index));
        sink.ascii(",\"name\":");
        sink.fragment(palace_names_[index]);
        sink.ascii(",\"branch\":");
        sink.fragment(branches_.at(branch));
        sink.ascii(",\"stem\":");
        sink.fragment(stems_.at(natal.palace_stems[branch]));
        sink.ascii(branch == natal.body_palace ? ",\"is_body\":true,\"stars\":["
                                               : ",\"is_body\":false,\"stars\":[");
        bool first_star = true;
        natal.palace_stars[branch].for_each_set([&](std::uint64_t id) {
            const auto star = static_cast<StarId>(id);
            const auto level = static_cast<std::size_t>(level_of(chart, star, branch) + 1);
            if (!first_star) {
                sink.ascii(",");
            }
            first_star = false;
            const std::uint16_t mask = chart.transform_mask(star);
            if (mask == 0) {
                sink.fragment(stars_[star].unmarked[level]);
                return;
            }
            sink.fragment(stars_[star].opening[level]);
            bool first_mark = true;
            for (std::size_t bit = 0; bit < 16; ++bit) {
                if ((mask >> bit & 1U) != 0) {
                    if (!first_mark) {
                        sink.ascii(",");
                    }
                    first_mark = false;
                    sink.fragment(marks_.at(bit));
                }
            }
            sink.ascii("]}");
        });
        sink.ascii("],\"decade\":{\"start\":");
        sink.integer(decades[branch].start_age);
        sink.ascii(",\"end\":");
        sink.integer(decades[branch].end_age);
        sink.ascii("},\"small_limit_ages\":[");
        check_status(small_limit_ages(natal, year_branch, branch, oldest_age, &ages), "chart text");
        for (std::size_t age = 0; age < ages.size(); ++age) {
            if (age > 0) {
                sink.ascii(",");
            }
            sink.integer(ages[age]);
        }
        sink.ascii("]}");
    }
    sink.ascii("]");
}

// The sinks the writers are used with.
#define KALDRA_DOCUMENT_WRITERS(Sink)                                                                        \
    template void Fragments::write_pillars(const ZiweiChart&, Sink&) const;                                  \
    template void Fragments::write_summary(const ZiweiChart&, Sink&) const;                                  \
    template void Fragments::write_palaces(const ZiweiChart&, std::int32_t, SmallLimitYear, Sink&) const;
KALDRA_DOCUMENT_WRITERS(TextSink<char>)
KALDRA_DOCUMENT_WRITERS(TextSink<char16_t>)
KALDRA_DOCUMENT_WRITERS(TextSink<char32_t>)
KALDRA_DOCUMENT_WRITERS(WidthSink)
#undef KALDRA_DOCUMENT_WRITERS

}  // namespace kaldra::ziwei::document
