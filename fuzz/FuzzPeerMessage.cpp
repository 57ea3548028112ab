// The message a second start sends to the running instance: any bytes, no crash.
#include "platform/qt/PeerMessage.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<std::string> args;
    std::string cwd;
    if (ruvia::platform::decode_peer_message(json, args, cwd)) {
        // What the first instance reads, the second could have sent.
        std::vector<std::string> again;
        std::string again_cwd;
        if (!ruvia::platform::decode_peer_message(
                ruvia::platform::encode_peer_message(args, cwd).mid(4), again, again_cwd) ||
            again != args || again_cwd != cwd)
            std::abort();
    }
    return 0;
}
