#include "settings/ravenflash_config.h"

#include <cerrno>
#include <cstdlib>
#include <ios>
#include <iterator>
#include <limits>
#include <sstream>

#include <pugixml.hpp>

#include "upgrade_data/archive_error.h"
#include "platform/atomic_file_write.h"
#include "platform/file_bytes.h"
#include "platform/file_failure.h"

RavenflashConfig TheConfig;

namespace {

const char* const kOpenFailure = "Can not Open Config File";
const char* const kWriteFailure = "Can not Write Config File";
const char* const kSignature = "serialization::archive";
const char* const kNewLine = "\r\n";

std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

void WriteValue(std::ostringstream& out, int depth, const char* name, const std::string& value) {
    out << std::string(static_cast<size_t>(depth), '\t') << '<' << name << '>' << value << "</" << name << '>' << kNewLine;
}

// Walks the archive by position, the way the archive reader does: element names are
// not compared. When the XML itself is broken, pugixml keeps the tree it built up to
// the error; a value counts as read only when its end tag lies before the error, so a
// value cut short by the error is never taken.
class PositionalReader {
public:
    PositionalReader(const pugi::xml_document& doc, const std::string& source, const pugi::xml_parse_result& parsed)
        : source_(source), errorOffset_(parsed ? std::string::npos : static_cast<size_t>(parsed.offset)) {
        pugi::xml_node archive = FirstElement(doc);
        if (!archive) throw VelmarToolSet::ArchiveError("input stream error");
        if (std::string(archive.attribute("signature").value()) != kSignature)
            throw VelmarToolSet::ArchiveError("invalid signature");
        container_ = archive;
    }

    // The next element becomes the container whose children are read next.
    void Enter() {
        container_ = NextElement();
        previous_ = pugi::xml_node();
    }

    std::string NextText() {
        pugi::xml_node value = NextElement();
        if (!EndTagParsed(value)) throw VelmarToolSet::ArchiveError("input stream error");
        return value.child_value();
    }

    bool NextBool() {
        std::string text = Trimmed(NextText());
        if (text == "0") return false;
        if (text == "1") return true;
        throw VelmarToolSet::ArchiveError("input stream error");
    }

    long long NextInteger(long long lowest, long long highest) {
        std::string text = Trimmed(NextText());
        errno = 0;
        char* end = nullptr;
        long long value = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno == ERANGE || value < lowest || value > highest)
            throw VelmarToolSet::ArchiveError("input stream error");
        return value;
    }

    int NextInt() {
        return static_cast<int>(NextInteger(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }

private:
    static pugi::xml_node FirstElement(const pugi::xml_node& parent) {
        pugi::xml_node n = parent.first_child();
        while (n && n.type() != pugi::node_element) n = n.next_sibling();
        return n;
    }

    static std::string Trimmed(const std::string& text) {
        const char* blanks = " \t\r\n";
        size_t first = text.find_first_not_of(blanks);
        if (first == std::string::npos) return {};
        return text.substr(first, text.find_last_not_of(blanks) - first + 1);
    }

    // The element after the last one read inside the current container.
    pugi::xml_node NextElement() {
        pugi::xml_node n = previous_ ? previous_.next_sibling() : container_.first_child();
        while (n && n.type() != pugi::node_element) n = n.next_sibling();
        if (!n) throw VelmarToolSet::ArchiveError("input stream error");
        previous_ = n;
        return n;
    }

    // A value holds no markup, so its end tag is the first '<' after its name.
    bool EndTagParsed(const pugi::xml_node& value) const {
        if (errorOffset_ == std::string::npos) return true;
        size_t endTag = source_.find('<', static_cast<size_t>(value.offset_debug()));
        size_t endTagClose = source_.find('>', endTag);
        return endTagClose != std::string::npos && endTagClose < errorOffset_;
    }

    const std::string& source_;
    size_t errorOffset_;
    pugi::xml_node container_;
    pugi::xml_node previous_;
};

}  // namespace

std::string RavenflashConfig::ToXml() const {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>" << kNewLine
        << "<!DOCTYPE boost_serialization>" << kNewLine
        << "<boost_serialization signature=\"serialization::archive\" version=\"3\">" << kNewLine
        << "<config class_id=\"0\" tracking_level=\"0\" version=\"0\">" << kNewLine;
    WriteValue(out, 1, "AutoRestart", AutoRestart ? "1" : "0");
    WriteValue(out, 1, "SelectCOM", Escaped(SelectCOM));
    WriteValue(out, 1, "SelectCOMIndex", std::to_string(SelectCOMIndex));
    WriteValue(out, 1, "BaudRate", Escaped(BaudRate));
    WriteValue(out, 1, "BaudRateIndex", std::to_string(BaudRateIndex));
    out << "\t<OperationSelectedCOM>" << kNewLine;
    WriteValue(out, 2, "count", std::to_string(OperationSelectedCOM.size()));
    for (bool selected : OperationSelectedCOM) WriteValue(out, 2, "item", selected ? "1" : "0");
    out << "\t</OperationSelectedCOM>" << kNewLine
        << "</config>" << kNewLine
        << "</boost_serialization>" << kNewLine;
    return out.str();
}

void RavenflashConfig::Load(const std::string& path) {
    FilePath = path;
    std::string content;
    try {
        content = VelmarToolSet::ReadFileBytes(path);  // a UTF-8 path on every system
    } catch (const VelmarToolSet::FileFailure&) {
        throw VelmarToolSet::FileFailure(kOpenFailure);
    }

    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(content.data(), content.size(),
                                                    pugi::parse_default | pugi::parse_ws_pcdata_single,
                                                    pugi::encoding_utf8);
    PositionalReader reader(doc, content, parsed);
    reader.Enter();  // the root element, whatever its name
    AutoRestart = reader.NextBool();
    SelectCOM = reader.NextText();
    SelectCOMIndex = reader.NextInt();
    BaudRate = reader.NextText();
    BaudRateIndex = reader.NextInt();
    reader.Enter();  // the selection list
    long long count = reader.NextInteger(0, std::numeric_limits<long long>::max());
    OperationSelectedCOM.clear();
    for (long long i = 0; i < count; ++i) OperationSelectedCOM.push_back(reader.NextBool());
    if (!parsed) throw VelmarToolSet::ArchiveError("input stream error");  // broken after the last value
}

void RavenflashConfig::Save() const {
    // A failed write never loses the old settings.
    VelmarToolSet::WriteFileAtomically(FilePath, ToXml(), {kOpenFailure, kWriteFailure});
}
