// The installer download, held in memory within the offer's limits, and its signature check.
#include "update/Updater.h"

#include "update/HttpStatus.h"
#include "update/Minisign.h"
#include "update/UpdateHttp.h"

#include <new>
#include <utility>

namespace ruvia::update {
namespace {

/// The installer as it arrives: the announced total, the bytes so far, and the refusal that
/// ended the transfer when memory ran out.
struct InstallerTransfer {
    DownloadBuffer buffer;
    std::optional<std::uint64_t> total;
    std::optional<Error> refused;
    bool head_seen = false;
    int head_status = 0;

    void head(int status, const Headers& headers);
    void chunk(std::string_view chunk, const ChunkCallback& on_chunk);
};

void InstallerTransfer::head(int status, const Headers& headers) {
    head_seen = true;
    head_status = status;
    if (!success_status(status))
        return;
    for (const auto& [name, value] : headers)
        if (header_name_is(name, "Content-Length"))
            total = parse_content_length(value);
    // The announced length is believed only one step at a time (see DownloadBuffer).
    buffer.expect_total(total);
}

void InstallerTransfer::chunk(std::string_view chunk, const ChunkCallback& on_chunk) {
    if ((head_seen && !success_status(head_status)) || refused)
        return;
    if (on_chunk)
        on_chunk(chunk.size(), total);
    if (!buffer.append(chunk)) {
        refused = Error{"not enough memory for the installer (" +
                        std::to_string(buffer.size() + chunk.size()) + " bytes)"};
        throw std::bad_alloc();
    }
}

/// A body the HTTP layer collected itself, in place of chunks, within the size limit.
Status take_collected_body(DownloadBuffer& buffer, std::string_view body, std::uint64_t limit) {
    if (limit != 0 && body.size() > limit)
        return make_error("the installer is larger than the limit of " + std::to_string(limit) +
                          " bytes");
    if (!buffer.append(body))
        return make_error("not enough memory for the installer");
    return {};
}

} // namespace

Status verify(const UpdateOffer& offer, std::string_view bytes) {
    std::vector<std::string> keys{offer.pubkey};
    if (!offer.next_pubkey.empty())
        keys.push_back(offer.next_pubkey);
    return verify_release(keys, offer.signature, offer.version, offer.require_signed_version,
                          bytes);
}

Result<DownloadBuffer> download(const UpdateOffer& offer, platform::Http& http,
                                const ChunkCallback& on_chunk,
                                const CompletionCallback& on_complete) {
    if (auto s = check_headers(offer.extra_headers); !s)
        return s.error();
    InstallerTransfer transfer;
    auto request = update_request(offer.download_url, offer.extra_headers,
                                  "application/octet-stream", offer.installer_limits,
                                  offer.accept_invalid_certs, offer.accept_invalid_hostnames);
    request.on_head = [&](int status, const Headers& headers) { transfer.head(status, headers); };
    auto response =
        http.get(request, [&](std::string_view chunk) { transfer.chunk(chunk, on_chunk); });
    if (transfer.refused)
        return *transfer.refused;
    if (!response)
        return response.error();
    if (!success_status(response->status))
        return make_error("`Download request failed with status: " + status_text(response->status) +
                          "`");
    if (transfer.buffer.empty() && !response->body.empty())
        if (auto s = take_collected_body(transfer.buffer, response->body,
                                         offer.installer_limits.max_bytes);
            !s)
            return s.error();
    if (on_complete)
        on_complete();
    return std::move(transfer.buffer);
}

} // namespace ruvia::update
