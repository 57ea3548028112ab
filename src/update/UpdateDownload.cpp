// The installer download, streamed into its staged file within the offer's limits and hashed
// as it arrives, and its signature check.
#include "update/Updater.h"

#include "platform/HttpText.h"
#include "platform/StagedFile.h"
#include "update/HttpStatus.h"
#include "update/Minisign.h"
#include "update/UpdateHttp.h"

#include <stdexcept>
#include <utility>

namespace ruvia::update {
namespace {

/// The installer as it arrives: the announced total, the file and the digest so far, and the
/// failure that ended the transfer when the file could not take a chunk.
struct InstallerTransfer {
    platform::NewFile file;
    Blake2bHasher hasher;
    std::uint64_t size = 0;
    std::optional<std::uint64_t> total;
    std::optional<Error> refused;
    // Until a head is reported, chunk() has no status to judge by and accepts the bytes.
    bool head_seen = false;
    int head_status = 0;

    void head(int status, const Headers& headers);
    void chunk(std::string_view chunk, const ChunkCallback& on_chunk);
    Status take(std::string_view bytes);
};

void InstallerTransfer::head(int status, const Headers& headers) {
    head_seen = true;
    head_status = status;
    // The length of an error response's body must not be shown as the installer's total.
    if (!success_status(status))
        return;
    for (const auto& [name, value] : headers)
        if (platform::http_name_is(name, "Content-Length"))
            total = parse_content_length(value);
}

// The file takes the bytes first; digest and size move on only after that succeeds, so the two
// describe just what was appended. Both the chunk path and the collected-body path in download()
// go through here.
Status InstallerTransfer::take(std::string_view bytes) {
    if (auto s = file.append(bytes); !s)
        return s;
    hasher.update(bytes);
    size += bytes.size();
    return {};
}

void InstallerTransfer::chunk(std::string_view chunk, const ChunkCallback& on_chunk) {
    // Bodies of non-2xx responses are dropped, which keeps an error page out of the staged file.
    // Once a write has failed, later chunks are ignored as well, so the file gets no bytes after a
    // gap.
    if ((head_seen && !success_status(head_status)) || refused)
        return;
    // Progress is reported before the write, so the callback also hears of a chunk that then
    // fails. total is empty when no readable length was announced.
    if (on_chunk)
        on_chunk(chunk.size(), total);
    if (auto s = take(chunk); !s) {
        // The error is stored before the throw because download() reads it from refused, not from
        // the exception.
        refused = Error{"the installer cannot be written: " + s.error().text};
        throw std::runtime_error(refused->text); // ends the transfer
    }
}

} // namespace

// Checks the staged installer against the release keys. The digest computed during the download is
// passed along, while the file's bytes are offered through a callback that opens the file only
// when it is called.
Status verify(const UpdateOffer& offer, const StagedDownload& staged) {
    const std::vector<std::string> keys = release_keys(offer.pubkey, offer.next_pubkey);
    // A legacy signature over the whole file reads it from the disk, mapped, never copied.
    std::optional<platform::MappedFile> mapped;
    SignedContent content;
    content.digest = staged.blake2b;
    content.bytes = [&]() -> Result<std::string_view> {
        auto file = platform::MappedFile::open(staged.file);
        if (!file)
            return file.error();
        // The mapping is moved into the outer variable because the returned view points into it
        // and must stay valid after this lambda ends, while verify_release is still working.
        mapped.emplace(std::move(*file));
        // A length other than the one counted while downloading means the file is no longer what
        // was written.
        if (mapped->view().size() != staged.size)
            return make_error("the staged installer changed on disk");
        return mapped->view();
    };
    return verify_release(keys, offer.signature, offer.version, offer.require_signed_version,
                          content);
}

// Streams the installer into file and returns its size and digest. The signature is not checked
// here; that is left to verify(), which takes the result.
Result<StagedDownload> download(const UpdateOffer& offer, platform::Http& http,
                                const std::filesystem::path& file, const ChunkCallback& on_chunk,
                                const CompletionCallback& on_complete) {
    if (auto s = check_headers(offer.extra_headers); !s)
        return s.error();
    auto created = platform::NewFile::create(file);
    if (!created)
        return make_error("the installer cannot be written: " + created.error().text);
    InstallerTransfer transfer{std::move(*created), {}, 0, std::nullopt, std::nullopt, false, 0};
    auto request = update_request(offer.download_url, offer.extra_headers,
                                  "application/octet-stream", offer.installer_limits,
                                  offer.accept_invalid_certs, offer.accept_invalid_hostnames);
    // Both callbacks hold references to transfer, so it has to outlive the get call.
    request.on_head = [&](int status, const Headers& headers) { transfer.head(status, headers); };
    auto response =
        http.get(request, [&](std::string_view chunk) { transfer.chunk(chunk, on_chunk); });
    // Looked at before the response, so that a failed write is reported as such and not as
    // whatever the client made of the aborted transfer.
    if (transfer.refused)
        return *transfer.refused;
    if (!response)
        return response.error();
    if (!success_status(response->status))
        return make_error("`Download request failed with status: " + status_text(response->status) +
                          "`");
    // A client that collected the body itself, in place of chunks.
    if (transfer.size == 0 && !response->body.empty()) {
        // These bytes did not pass through the chunk callback, so the size limit is applied here;
        // 0 means no limit. on_chunk is not called on this path.
        const std::uint64_t limit = offer.installer_limits.max_bytes;
        if (limit != 0 && response->body.size() > limit)
            return make_error("the installer is larger than the limit of " + std::to_string(limit) +
                              " bytes");
        if (auto s = transfer.take(response->body); !s)
            return make_error("the installer cannot be written: " + s.error().text);
    }
    // The file must be finished successfully before completion is announced and the staged result
    // is handed out.
    if (auto s = transfer.file.finish(); !s)
        return make_error("the installer cannot be written: " + s.error().text);
    if (on_complete)
        on_complete();
    return StagedDownload{file, transfer.size, transfer.hasher.digest()};
}

} // namespace ruvia::update
