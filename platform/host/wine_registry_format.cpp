// Only the emulation of Windows on a Wine prefix lives in platform/host: here the text format
// of Wine's registry files, with no I/O.
#include "platform/host/wine_registry_format.h"

#include "platform/host/file_time.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdio>

namespace platform::host {
namespace {

constexpr uint64_t kFileTimeTicksPerSecond = 10000000ULL;

constexpr uint32_t kTypeSz = 1;
constexpr uint32_t kTypeExpandSz = 2;
constexpr uint32_t kTypeBinary = 3;
constexpr uint32_t kTypeDword = 4;
constexpr uint32_t kTypeMultiSz = 7;

/// Walks the text line by line; a CR before the LF is dropped. The text comes in pieces that
/// end before a key line, so the lines of one value (a line and its continuation lines) always
/// lie in one piece and stay valid together; Peek does not look past the piece, which answers
/// as the key line after it would (no continuation).
class LineReader {
public:
    explicit LineReader(WineRegTextSource& source) : source_(source) {}

    bool Next(std::string_view& line) {
        while (pos_ >= text_.size()) {
            if (!source_.NextPiece(text_))
                return false;
            pos_ = 0;
        }
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos)
            end = text_.size();
        line = text_.substr(pos_, end - pos_);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos_ = end + 1;
        ++number_;
        return true;
    }
    /// The next line of the piece without consuming it (empty view at its end).
    std::string_view Peek() const {
        if (pos_ >= text_.size())
            return {};
        size_t end = text_.find('\n', pos_);
        return text_.substr(pos_, end == std::string_view::npos ? end : end - pos_);
    }
    size_t Number() const { return number_; }

private:
    WineRegTextSource& source_;
    std::string_view text_;
    size_t pos_ = 0;
    size_t number_ = 0;
};

/// The whole text as one piece.
class WholeText final : public WineRegTextSource {
public:
    explicit WholeText(std::string_view text) : text_(text) {}
    bool NextPiece(std::string_view& piece) override {
        if (given_)
            return false;
        given_ = true;
        piece = text_;
        return true;
    }

private:
    std::string_view text_;
    bool given_ = false;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

void SkipBlanks(std::string_view text, size_t& pos) {
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
}

bool OnlyBlanksFrom(std::string_view text, size_t pos) {
    SkipBlanks(text, pos);
    return pos == text.size();
}

/// Reads hex digits (at most maxDigits) at pos into value; answers the number read.
size_t ReadHex(std::string_view text, size_t& pos, size_t maxDigits, uint64_t& value) {
    size_t count = 0;
    value = 0;
    while (count < maxDigits && pos < text.size() && HexDigit(text[pos]) >= 0) {
        value = value * 16 + static_cast<uint64_t>(HexDigit(text[pos]));
        ++pos;
        ++count;
    }
    return count;
}

/// The control character of a C escape letter (\a \b \e \f \n \r \t \v), else 0.
char16_t ControlOfEscape(char letter) {
    switch (letter) {
    case 'a':
        return 0x07;
    case 'b':
        return 0x08;
    case 'e':
        return 0x1b;
    case 'f':
        return 0x0c;
    case 'n':
        return 0x0a;
    case 'r':
        return 0x0d;
    case 't':
        return 0x09;
    case 'v':
        return 0x0b;
    default:
        return 0;
    }
}

/// Unescapes text from pos up to the first unescaped terminator and leaves pos after it.
/// Escapes: \a \b \e \f \n \r \t \v, \x with up to 4 hex digits, up to 3 octal digits, and a
/// backslash before any other character stands for that character. Plain bytes are UTF-8.
bool ParseEscaped(std::string_view text, size_t& pos, char terminator, std::u16string& out) {
    while (pos < text.size()) {
        size_t runEnd = pos;
        while (runEnd < text.size() && text[runEnd] != '\\' && text[runEnd] != terminator)
            ++runEnd;
        if (runEnd > pos) {
            const std::string_view run = text.substr(pos, runEnd - pos);
            bool ascii = true;
            for (char c : run)
                ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            if (ascii)
                out.append(run.begin(), run.end());
            else
                out += Utf8ToUtf16(run);
            pos = runEnd;
        }
        if (pos >= text.size())
            break;
        if (text[pos] == terminator) {
            ++pos;
            return true;
        }
        // A backslash.
        if (++pos >= text.size())
            return false;
        const char c = text[pos];
        if (const char16_t control = ControlOfEscape(c)) {
            out += control;
            ++pos;
        } else if (c == 'x') {
            ++pos;
            uint64_t value = 0;
            if (ReadHex(text, pos, 4, value) == 0)
                out += u'x';
            else
                out += static_cast<char16_t>(value);
        } else if (c >= '0' && c <= '7') {
            unsigned value = 0;
            for (int i = 0; i < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7';
                 ++i, ++pos)
                value = value * 8 + static_cast<unsigned>(text[pos] - '0');
            out += static_cast<char16_t>(value);
        } else if (static_cast<unsigned char>(c) < 0x80) {
            out += static_cast<char16_t>(c);
            ++pos;
        }
        // An escaped multi-byte character is decoded by the next round.
    }
    return false;
}

/// A value line as read: reused from line to line, so that reading a large file allocates
/// only while a line is longer than any before it.
struct ValueScratch {
    std::u16string name;
    std::u16string text;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

void SetStringData(std::u16string_view text, std::vector<uint8_t>& data) {
    data.resize((text.size() + 1) * 2);
    uint8_t* out = data.data();
    for (char16_t unit : text) {
        *out++ = static_cast<uint8_t>(unit & 0xFF);
        *out++ = static_cast<uint8_t>(unit >> 8);
    }
    out[0] = 0;
    out[1] = 0;
}

/// Reads comma-separated hex bytes starting at pos; a trailing backslash continues the data on
/// the next line. Answers an empty optional reason on success.
std::optional<std::string> ParseHexData(std::string_view line, size_t pos, LineReader& lines,
                                        std::vector<uint8_t>& data) {
    for (;;) {
        SkipBlanks(line, pos);
        if (pos >= line.size())
            return std::nullopt;
        if (line[pos] == '\\' && OnlyBlanksFrom(line, pos + 1)) {
            // A continuation line holds only hex digits; anything else means the data was
            // cut off, and that line is left for the caller.
            std::string_view next = lines.Peek();
            size_t first = 0;
            SkipBlanks(next, first);
            if (first >= next.size() || HexDigit(next[first]) < 0)
                return "hex data cut off";
            lines.Next(line);
            pos = 0;
            continue;
        }
        uint64_t value = 0;
        if (ReadHex(line, pos, 2, value) == 0)
            return "bad hex data";
        data.push_back(static_cast<uint8_t>(value));
        SkipBlanks(line, pos);
        if (pos < line.size()) {
            if (line[pos] == ',')
                ++pos;
            else if (line[pos] != '\\')
                return "bad hex data";
        }
    }
}

/// Parses one value line (and its continuation lines). Answers a reason when it is unreadable.
std::optional<std::string> ParseValue(std::string_view line, LineReader& lines,
                                      ValueScratch& value) {
    value.name.clear();
    value.data.clear();
    value.type = 0;
    size_t pos = 1;
    if (line[0] != '@' && !ParseEscaped(line, pos, '"', value.name))
        return "value name without its closing quote";
    if (pos >= line.size() || line[pos] != '=')
        return "value without '='";
    ++pos;
    const std::string_view rest = line.substr(pos);

    auto parseString = [&](size_t start, uint32_t type) -> std::optional<std::string> {
        size_t p = pos + start;
        value.text.clear();
        if (!ParseEscaped(line, p, '"', value.text))
            return "string without its closing quote";
        if (!OnlyBlanksFrom(line, p))
            return "text after the closing quote";
        value.type = type;
        SetStringData(value.text, value.data);
        return std::nullopt;
    };

    if (rest.starts_with('"'))
        return parseString(1, kTypeSz);
    if (rest.starts_with("str:\""))
        return parseString(5, kTypeSz);
    if (rest.starts_with("str(")) {
        size_t p = pos + 4;
        uint64_t type = 0;
        if (ReadHex(line, p, 8, type) == 0 || line.substr(p, 3) != "):\"")
            return "bad string type";
        return parseString(p + 3 - pos, static_cast<uint32_t>(type));
    }
    if (rest.starts_with("dword:")) {
        size_t p = pos + 6;
        uint64_t number = 0;
        if (ReadHex(line, p, 8, number) == 0 || !OnlyBlanksFrom(line, p))
            return "bad dword";
        value.type = kTypeDword;
        value.data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                      static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
        return std::nullopt;
    }
    if (rest.starts_with("hex:")) {
        value.type = kTypeBinary;
        return ParseHexData(line, pos + 4, lines, value.data);
    }
    if (rest.starts_with("hex(")) {
        size_t p = pos + 4;
        uint64_t type = 0;
        if (ReadHex(line, p, 8, type) == 0 || line.substr(p, 2) != "):")
            return "bad hex type";
        value.type = static_cast<uint32_t>(type);
        return ParseHexData(line, p + 2, lines, value.data);
    }
    return "unknown value form";
}

/// "[path] seconds": the path is unescaped and its components joined by single backslashes.
/// raw is scratch space.
bool ParseKeyLine(std::string_view line, std::u16string& raw, std::u16string& path,
                  uint64_t& modified) {
    size_t pos = 1;
    raw.clear();
    path.clear();
    modified = 0;
    if (!ParseEscaped(line, pos, ']', raw))
        return false;
    // Empty components (doubled or outer separators) are dropped, as Wine drops them.
    size_t start = 0;
    while (start <= raw.size()) {
        size_t end = raw.find(u'\\', start);
        if (end == std::u16string::npos)
            end = raw.size();
        if (end > start) {
            if (!path.empty())
                path += u'\\';
            path.append(raw, start, end - start);
        }
        start = end + 1;
    }
    SkipBlanks(line, pos);
    uint64_t seconds = 0;
    bool haveSeconds = false;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
        seconds = seconds * 10 + static_cast<uint64_t>(line[pos] - '0');
        haveSeconds = true;
        ++pos;
    }
    if (haveSeconds)
        modified = FileTimeFromUnixSeconds(static_cast<int64_t>(seconds));
    return true;
}

void ParseKeyOption(std::string_view line, std::u16string& scratch, WineRegSink& sink) {
    if (line.starts_with("#time=")) {
        size_t pos = 6;
        uint64_t time = 0;
        if (ReadHex(line, pos, 16, time) > 0)
            sink.KeyTime(time);
    } else if (line.starts_with("#class=\"")) {
        size_t pos = 8;
        scratch.clear();
        if (ParseEscaped(line, pos, '"', scratch))
            sink.KeyClass(scratch);
    } else if (line.starts_with("#link") && OnlyBlanksFrom(line, 5)) {
        sink.KeyLink();
    }
    // Other options are Wine's own business and carry nothing a key needs.
}

/// Keeps every key and value as read.
class FileSink final : public WineRegSink {
public:
    explicit FileSink(WineRegFile& file) : file_(file) {}

    void BeginKey(std::u16string_view path, uint64_t modified) override {
        WineRegKey& key = file_.keys.emplace_back();
        key.path = path;
        key.modified = modified;
    }
    void KeyTime(uint64_t modified) override { file_.keys.back().modified = modified; }
    void KeyClass(std::u16string_view className) override {
        file_.keys.back().className = std::u16string(className);
    }
    void KeyLink() override { file_.keys.back().isLink = true; }
    void Value(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) override {
        file_.keys.back().values.push_back(
            {std::u16string(name), type, std::vector<uint8_t>(data.begin(), data.end())});
    }

private:
    WineRegFile& file_;
};

/// Wine's string escaping: quote characters and the backslash get a backslash, control
/// characters their C or octal escape, everything above 127 a \x escape (four digits when an
/// ASCII hex digit follows). For string data (dropFinalNul) the NUL that ends it is not
/// written: reading adds it again.
void AppendEscaped(std::string& out, std::u16string_view text, char quote1, char quote2,
                   bool dropFinalNul = false) {
    static constexpr char kEscapes[33] = ".......abtnvfr.............e....";
    char buffer[16];
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool hasNext = i + 1 < text.size();
        if (c > 127) {
            const bool hexFollows =
                hasNext && text[i + 1] < 128 && HexDigit(static_cast<char>(text[i + 1])) >= 0;
            std::snprintf(buffer, sizeof buffer, hexFollows ? "\\x%04x" : "\\x%x", unsigned(c));
            out += buffer;
            continue;
        }
        if (c < 32) {
            if (c == 0 && !hasNext && dropFinalNul)
                continue;
            if (kEscapes[c] != '.') {
                out += '\\';
                out += kEscapes[c];
            } else {
                const bool digitFollows = hasNext && text[i + 1] >= u'0' && text[i + 1] <= u'7';
                std::snprintf(buffer, sizeof buffer, digitFollows ? "\\%03o" : "\\%o", unsigned(c));
                out += buffer;
            }
            continue;
        }
        if (c == u'\\' || c == static_cast<char16_t>(quote1) || c == static_cast<char16_t>(quote2))
            out += '\\';
        out += static_cast<char>(c);
    }
}

std::u16string_view UnitsOf(std::span<const uint8_t> data, std::u16string& storage) {
    storage.resize(data.size() / 2);
    for (size_t i = 0; i < storage.size(); ++i)
        storage[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return storage;
}

} // namespace

uint64_t FileTimeFromUnixSeconds(int64_t seconds) {
    if (seconds < 0)
        return 0;
    return kUnixEpochAsFileTime + static_cast<uint64_t>(seconds) * kFileTimeTicksPerSecond;
}

int64_t UnixSecondsFromFileTime(uint64_t fileTime) {
    if (fileTime < kUnixEpochAsFileTime)
        return 0;
    return static_cast<int64_t>((fileTime - kUnixEpochAsFileTime) / kFileTimeTicksPerSecond);
}

std::vector<std::string> ReadWineRegistry(std::string_view text, WineRegSink& sink,
                                          std::vector<WineRegProblem>* problems) {
    WholeText source(text);
    return ReadWineRegistry(source, sink, problems);
}

std::vector<std::string> ReadWineRegistry(WineRegTextSource& source, WineRegSink& sink,
                                          std::vector<WineRegProblem>* problems) {
    std::vector<std::string> header;
    LineReader lines(source);
    std::string_view line;
    bool haveKey = false;
    bool inHeader = true;
    bool skippingKey = false; // after a key line that could not be read
    auto report = [&](size_t number, std::string reason) {
        if (problems)
            problems->push_back({number, std::move(reason)});
    };
    std::u16string raw, path;
    ValueScratch value;

    // The first line tells (the signature holds no line break, so the line starts with it
    // exactly when the text does).
    bool hasSignature = false;
    bool first = true;
    const auto checkSignature = [&] {
        first = false;
        if (!hasSignature)
            report(1,
                   "the file does not start with \"" + std::string(kWineRegistrySignature) + "\"");
    };
    while (lines.Next(line)) {
        const size_t number = lines.Number();
        if (first) {
            hasSignature = line.starts_with(kWineRegistrySignature);
            checkSignature();
        }
        if (!line.empty() && line[0] == '[') {
            inHeader = false;
            uint64_t modified = 0;
            haveKey = false;
            skippingKey = true;
            if (!ParseKeyLine(line, raw, path, modified)) {
                report(number, "key line without its closing ']'");
                continue;
            }
            if (std::count(path.begin(), path.end(), u'\\') >= kMaxKeyDepth) {
                report(number,
                       "key nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");
                continue;
            }
            sink.BeginKey(path, modified);
            haveKey = true;
            skippingKey = false;
            continue;
        }
        if (inHeader) {
            if (hasSignature)
                header.emplace_back(line);
            continue;
        }
        if (line.empty() || OnlyBlanksFrom(line, 0) || line[0] == ';')
            continue;
        if (line[0] == '#') {
            if (haveKey)
                ParseKeyOption(line, raw, sink);
            continue;
        }
        if (line[0] == '@' || line[0] == '"') {
            const std::optional<std::string> problem = ParseValue(line, lines, value);
            if (skippingKey || !haveKey)
                report(number, "value outside a readable key");
            else if (problem)
                report(number, *problem);
            else
                sink.Value(value.name, value.type, value.data);
            continue;
        }
        report(number, "unrecognized line");
    }
    if (first)
        checkSignature(); // an empty text
    while (!header.empty() && header.back().empty())
        header.pop_back();
    return header;
}

WineRegFile ParseWineRegistry(std::string_view text, std::vector<WineRegProblem>* problems) {
    WineRegFile file;
    // Reserving room for every key section saves moving them around as the list grows.
    size_t sections = 0;
    for (size_t at = text.find("\n["); at != std::string_view::npos; at = text.find("\n[", at + 2))
        ++sections;
    file.keys.reserve(sections + 1);
    FileSink sink(file);
    file.header = ReadWineRegistry(text, sink, problems);
    return file;
}

void AppendEscapedKeyName(std::string& out, std::u16string_view name) {
    AppendEscaped(out, name, '[', ']');
}

void AppendKeyHeader(std::string& out, std::string_view escapedPath, uint64_t modified,
                     std::optional<std::u16string_view> className, bool isLink) {
    char buffer[64];
    out += "\n[";
    out += escapedPath;
    std::snprintf(buffer, sizeof buffer, "] %u\n#time=%x%08x\n",
                  static_cast<unsigned>(UnixSecondsFromFileTime(modified)),
                  static_cast<unsigned>(modified >> 32), static_cast<unsigned>(modified));
    out += buffer;
    if (className) {
        out += "#class=\"";
        AppendEscaped(out, *className, '"', '"');
        out += "\"\n";
    }
    if (isLink)
        out += "#link\n";
}

void AppendValue(std::string& out, std::u16string_view name, uint32_t type,
                 std::span<const uint8_t> data) {
    const size_t lineStart = out.size();
    if (name.empty()) {
        out += "@=";
    } else {
        out += '"';
        AppendEscaped(out, name, '"', '"');
        out += "\"=";
    }
    char buffer[32];
    const bool stringType = type == kTypeSz || type == kTypeExpandSz || type == kTypeMultiSz;
    if (stringType && data.size() >= 2 && data.size() % 2 == 0 && data[data.size() - 1] == 0 &&
        data[data.size() - 2] == 0) {
        if (type != kTypeSz) {
            std::snprintf(buffer, sizeof buffer, "str(%x):", unsigned(type));
            out += buffer;
        }
        out += '"';
        std::u16string storage;
        AppendEscaped(out, UnitsOf(data, storage), '"', '"', true);
        out += "\"\n";
        return;
    }
    if (type == kTypeDword && data.size() == 4) {
        const uint32_t number = uint32_t(data[0]) | uint32_t(data[1]) << 8 |
                                uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        std::snprintf(buffer, sizeof buffer, "dword:%08x\n", unsigned(number));
        out += buffer;
        return;
    }
    if (type == kTypeBinary) {
        out += "hex:";
    } else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", unsigned(type));
        out += buffer;
    }
    // Wine breaks the line once it has grown past 76 characters.
    size_t count = out.size() - lineStart;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
        count += 2;
        if (i + 1 < data.size()) {
            out += ',';
            if (++count > 76) {
                out += "\\\n  ";
                count = 2;
            }
        }
    }
    out += '\n';
}

std::vector<std::string> DefaultWineRegistryHeader(std::u16string_view rootPath) {
    std::string relative = ";; All keys relative to ";
    AppendEscaped(relative, rootPath, '"', '"');
    return {std::string(kWineRegistrySignature), relative, "", "#arch=win64"};
}

std::string WriteWineRegistry(const WineRegFile& file) {
    std::string out;
    out.reserve(64 * file.keys.size());
    const std::vector<std::string> header =
        file.header.empty() ? DefaultWineRegistryHeader(u"") : file.header;
    for (const std::string& line : header) {
        out += line;
        out += '\n';
    }
    std::string escapedPath;
    for (const WineRegKey& key : file.keys) {
        escapedPath.clear();
        size_t start = 0;
        while (start <= key.path.size()) {
            size_t end = key.path.find(u'\\', start);
            if (end == std::u16string::npos)
                end = key.path.size();
            if (end > start) {
                if (!escapedPath.empty())
                    escapedPath += "\\\\";
                AppendEscapedKeyName(escapedPath,
                                     std::u16string_view(key.path).substr(start, end - start));
            }
            start = end + 1;
        }
        AppendKeyHeader(out, escapedPath, key.modified, key.className, key.isLink);
        for (const WineRegValue& value : key.values)
            AppendValue(out, value.name, value.type, value.data);
    }
    return out;
}

} // namespace platform::host
