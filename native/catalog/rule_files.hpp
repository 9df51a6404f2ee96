#pragma once
// Finding, opening and parsing rule files, and the two loader exceptions.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "catalog/toml_access.hpp"

namespace kaldra::ziwei {

// "<file>: <location>: <message>".
class RuleLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "TOML file not found '<path>'".
class RuleFileNotFoundError : public RuleLoadError {
public:
    explicit RuleFileNotFoundError(const std::string& path);
};

RuleLoadError rule_error(std::string_view file, std::string_view location,
                         std::string_view message);

// The bound admits every profile the compiled tables can index: 65,534 stars,
// each with a placement table of two twelve-valued inputs (144 cells), is about
// 40 MB written out as the bundled profile writes its tables. The TOML library's
// time and memory grow with a file's size (a 7.6 MB placement file takes about
// 10 s and 700 MB), so a larger file is refused before it is read.
inline constexpr std::uint64_t kMaxRuleFileBytes = std::uint64_t{64} << 20;

// A rule file as a snapshot read it: its path and the size and digest of
// the text parsed, so that a compiled snapshot can tell it is still current.
struct SourceFile {
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t digest = 0;
};

// 64-bit FNV-1a of a file's bytes.
std::uint64_t content_digest(std::string_view bytes) noexcept;

// Opens, checks, parses and closes one regular file; returns the parsed
// document. `source`, when given, receives the path and digest of its text.
TomlDocument read_rule_file(const std::string& path, SourceFile* source = nullptr);

// Whether a file holds the text `source` describes, read now; false when it
// differs or cannot be read.
bool source_is_current(const SourceFile& source) noexcept;

// A name that is absolute (leading slash or back-slash, or a drive letter) is
// kept; anything else is joined to the profile's directory.
std::string resolve_rule_path(std::string_view profile_path, std::string_view name);

void require_format_version(const std::string& path, TomlValue root);

// The option a rule element, a profile default or a selection gets when it
// names none.
inline constexpr std::string_view kDefaultOption = "option1";

// `option` of a rule element, kDefaultOption when absent.
std::string read_option_name(TomlValue element);

// "<array>[<index>]"
std::string element_location(std::string_view array, std::size_t index);

}  // namespace kaldra::ziwei
