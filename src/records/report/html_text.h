#pragma once
// Texts as the report page writes them: escaped for HTML, numbers grouped by thousands,
// shares and times in one style.
#include <cstdint>
#include <string>

namespace records {

// Text for an HTML text node or a quoted attribute: &, <, >, " and ' escaped, bytes that
// are not UTF-8 as U+FFFD, control characters (but tab and line ends) as spaces.
std::string HtmlText(const std::string& text);

// "1,234,567".
std::string GroupedNumber(std::int64_t value);

// A coordinate or length for SVG: at most one decimal, "." as the decimal sign whatever
// the C locale says.
std::string SvgNumber(double value);

// "2026-12-15 08:30 UTC" for UTC seconds since 1970; kInvalidTime for a time the
// system clock does not hold (after 2262), which would wrap round to long ago.
std::string DisplayTime(std::int64_t utcSeconds);

// A long name cut in the middle to at most `maxCharacters` characters ("pci-0000:0…1.0-port0"),
// the end kept longer: where port names differ. Counts UTF-8 characters.
std::string ShortName(const std::string& name, size_t maxCharacters);

}  // namespace records
