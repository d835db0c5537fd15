// Fuzz target of the texts the web requests read and build: the input is an address, a speed
// text from variables.ini, or a value for the decoration query. Checks that the host of an
// address is "unknown" or a piece of the address without "/", that a speed text read as a
// number is finite and rounds without overflow, and that a query value comes out holding
// only characters a query carries and decodes back to exactly the input.
#include "gui/online/system_information.h"
#include "gui/online/web_request.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string host = lmx::GetUrlHost(input);
    Check(host == "unknown" ||
          (host.find('/') == std::string::npos && input.find(host) != std::string::npos));

    if (const auto speed = lmx::ParseSpeedText(input)) {
        Check(*speed == *speed && *speed - *speed == 0); // finite
        (void)lmx::RoundHalfEven(*speed);
    }

    const std::string encoded = lmx::EncodeQueryValue(input);
    std::string decoded;
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        Check(c != '&' && c != '=' && c != '+' && c != '#' && c != ' ' &&
              static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f);
        if (c != '%') {
            decoded += c;
            continue;
        }
        Check(i + 2 < encoded.size());
        const int high = HexDigit(encoded[i + 1]), low = HexDigit(encoded[i + 2]);
        Check(high >= 0 && low >= 0);
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    Check(decoded == input);
    return 0;
}
