#include "analyze/chainhash.h"

#ifdef ESP_HAVE_OPENSSL
#include <openssl/evp.h>

#include <memory>
#endif

namespace esp::analyze {

namespace {

#ifdef ESP_HAVE_OPENSSL
// False if OpenSSL fails, for whatever reason: the chain then hashes with Qt, to the same value.
bool openSslSha256(QByteArrayView first, QByteArrayView second, unsigned char (&digest)[32]) {
    static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    // One context for each thread, kept: journals are read on several threads at once.
    thread_local const std::unique_ptr<EVP_MD_CTX, Free> context(EVP_MD_CTX_new());
    unsigned int size = 0;
    return kSha256 && context && EVP_DigestInit_ex(context.get(), kSha256, nullptr) == 1 &&
           EVP_DigestUpdate(context.get(), first.data(), size_t(first.size())) == 1 &&
           EVP_DigestUpdate(context.get(), second.data(), size_t(second.size())) == 1 &&
           EVP_DigestFinal_ex(context.get(), digest, &size) == 1 && size == sizeof digest;
}
#endif

} // namespace

journal::Sha256 chainHash() {
#ifdef ESP_HAVE_OPENSSL
    return openSslSha256;
#else
    return nullptr;
#endif
}

} // namespace esp::analyze
