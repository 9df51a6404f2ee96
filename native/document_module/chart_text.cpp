#include "document_module/chart_text.hpp"

#include <charconv>
#include <stdexcept>
#include <string_view>

#include "common/status.hpp"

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

template <typename Char>
void append_ascii(std::basic_string<Char>* out, std::string_view text) {
    append_widened(out, text.data(), text.size());
}

template <typename Char>
void append_int(std::basic_string<Char>* out, std::int32_t value) {
    std::array<char, 12> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    append_widened(out, digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
}

}  // namespace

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

std::uint32_t Fragments::width(const ZiweiChart& chart) const {
    if (every_chart_ == widest_) {
        return widest_;  // no chart can need less, nor more
    }
    const NatalChart& natal = chart.natal();
    std::uint32_t widest = every_chart_;
    for (const Ganzhi& pillar : natal.anchors.pillars) {
        widest = std::max(widest, pillars_.at(pillar.stem * 12U + pillar.branch).width());
    }
    widest = std::max({widest, zodiac_.at(natal.anchors.pillars[kLunarYear].branch).width(),
                       bureaus_.at(natal.anchors.bureau).width(), star_reference(natal.life_master).width(),
                       star_reference(natal.body_master).width()});
    for (const StarId star : natal.sihua_stars) {
        widest = std::max(widest, star_reference(star).width());
    }
    for (const std::uint8_t branch : natal.anchors.palace_branches) {
        widest = std::max({widest, branches_.at(branch).width(), stems_.at(natal.palace_stems[branch]).width()});
        natal.palace_stars[branch].for_each_set([&](std::uint64_t id) {
            const auto star = static_cast<StarId>(id);
            const auto level = static_cast<std::size_t>(level_of(chart, star, branch) + 1);
            widest = std::max(widest, stars_[star].opening[level].width());
            const std::uint16_t mask = chart.transform_mask(star);
            for (std::size_t bit = 0; bit < 16; ++bit) {
                if ((mask >> bit & 1U) != 0) {
                    widest = std::max(widest, marks_.at(bit).width());
                }
            }
        });
    }
    return widest;
}

template <typename Char>
void Fragments::append_pillars(const ZiweiChart& chart, std::basic_string<Char>* out) const {
    static constexpr std::array<std::string_view, 4> kOpenings = {
        "{\"year\":", ",\"month\":", ",\"day\":", ",\"hour\":"};
    const PillarBlock& pillars = chart.natal().anchors.pillars;
    for (std::size_t index = 0; index < pillars.size(); ++index) {
        if (index % 4 == 0) {
            append_ascii(out, index == 0 ? ",\"solar_pillars\":" : "},\"lunar_pillars\":");
        }
        append_ascii(out, kOpenings[index % 4]);
        pillars_.at(pillars[index].stem * 12U + pillars[index].branch).append_to(out);
    }
    append_ascii(out, "},\"zodiac\":");
    zodiac_.at(pillars[kLunarYear].branch).append_to(out);
}

template <typename Char>
void Fragments::append_summary(const ZiweiChart& chart, std::uint8_t origin_branch,
                               std::basic_string<Char>* out) const {
    const NatalChart& natal = chart.natal();
    append_ascii(out, ",\"bureau\":");
    bureaus_.at(natal.anchors.bureau).append_to(out);
    append_ascii(out, decades_move_forward(natal, lunar_birth_year(natal)) ? ",\"moves_forward\":true"
                                                                           : ",\"moves_forward\":false");
    append_ascii(out, ",\"life_palace\":");
    branch_keys_.at(natal.anchors.life()).append_to(out);
    append_ascii(out, ",\"body_palace\":");
    branch_keys_.at(natal.body_palace).append_to(out);
    append_ascii(out, ",\"origin_palace\":");
    branch_keys_.at(origin_branch).append_to(out);
    append_ascii(out, ",\"life_master\":");
    star_reference(natal.life_master).append_to(out);
    append_ascii(out, ",\"body_master\":");
    star_reference(natal.body_master).append_to(out);
    append_ascii(out, ",\"transformations\":{");
    bool first = true;
    for (std::size_t kind = 0; kind < kinds_.size(); ++kind) {
        const StarId star = natal.sihua_stars[kind];
        if (star == kNoStar) {
            continue;  // a kind that marks no star is left out
        }
        if (!first) {
            out->push_back(',');
        }
        first = false;
        kinds_[kind].append_to(out);
        out->push_back(':');
        star_reference(star).append_to(out);
    }
    out->push_back('}');
}

template <typename Char>
void Fragments::append_palaces(const ZiweiChart& chart, std::int32_t oldest_age, SmallLimitYear small_limit_year,
                               std::basic_string<Char>* out) const {
    const NatalChart& natal = chart.natal();
    std::array<AgeRange, 12> decades{};
    check_status(decade_ages(natal, lunar_birth_year(natal), &decades), "chart text");
    const std::uint8_t year_branch = small_limit_year_branch(natal, small_limit_year);
    std::vector<std::int32_t> ages;
    append_ascii(out, ",\"palaces\":[");
    for (std::size_t index = 0; index < palace_names_.size(); ++index) {
        const std::uint8_t branch = natal.anchors.palace_branches[index];
        append_ascii(out, index == 0 ? "{\"index\":" : ",{\"index\":");
        append_int(out, static_cast<std::int32_t>(index));
        append_ascii(out, ",\"name\":");
        palace_names_[index].append_to(out);
        append_ascii(out, ",\"branch\":");
        branches_.at(branch).append_to(out);
        append_ascii(out, ",\"stem\":");
        stems_.at(natal.palace_stems[branch]).append_to(out);
        append_ascii(out, branch == natal.body_palace ? ",\"is_body\":true,\"stars\":["
                                                      : ",\"is_body\":false,\"stars\":[");
        bool first_star = true;
        natal.palace_stars[branch].for_each_set([&](std::uint64_t id) {
            const auto star = static_cast<StarId>(id);
            const auto level = static_cast<std::size_t>(level_of(chart, star, branch) + 1);
            if (!first_star) {
                out->push_back(',');
            }
            first_star = false;
            const std::uint16_t mask = chart.transform_mask(star);
            if (mask == 0) {
                stars_[star].unmarked[level].append_to(out);
                return;
            }
            stars_[star].opening[level].append_to(out);
            bool first_mark = true;
            for (std::size_t bit = 0; bit < 16; ++bit) {
                if ((mask >> bit & 1U) != 0) {
                    if (!first_mark) {
                        out->push_back(',');
                    }
                    first_mark = false;
                    marks_.at(bit).append_to(out);
                }
            }
            append_ascii(out, "]}");
        });
        append_ascii(out, "],\"decade\":{\"start\":");
        append_int(out, decades[branch].start_age);
        append_ascii(out, ",\"end\":");
        append_int(out, decades[branch].end_age);
        append_ascii(out, "},\"small_limit_ages\":[");
        check_status(small_limit_ages(natal, year_branch, branch, oldest_age, &ages), "chart text");
        for (std::size_t age = 0; age < ages.size(); ++age) {
            if (age > 0) {
                out->push_back(',');
            }
            append_int(out, ages[age]);
        }
        append_ascii(out, "]}");
    }
    out->push_back(']');
}

template void Fragments::append_pillars<char>(const ZiweiChart&, std::string*) const;
template void Fragments::append_pillars<char16_t>(const ZiweiChart&, std::u16string*) const;
template void Fragments::append_pillars<char32_t>(const ZiweiChart&, std::u32string*) const;
template void Fragments::append_summary<char>(const ZiweiChart&, std::uint8_t, std::string*) const;
template void Fragments::append_summary<char16_t>(const ZiweiChart&, std::uint8_t, std::u16string*) const;
template void Fragments::append_summary<char32_t>(const ZiweiChart&, std::uint8_t, std::u32string*) const;
template void Fragments::append_palaces<char>(const ZiweiChart&, std::int32_t, SmallLimitYear, std::string*) const;
template void Fragments::append_palaces<char16_t>(const ZiweiChart&, std::int32_t, SmallLimitYear,
                                                  std::u16string*) const;
template void Fragments::append_palaces<char32_t>(const ZiweiChart&, std::int32_t, SmallLimitYear,
                                                  std::u32string*) const;

}  // namespace kaldra::ziwei::document
