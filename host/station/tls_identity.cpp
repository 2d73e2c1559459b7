// SPDX-License-Identifier: MIT
#include "host/station/tls_identity.h"

#include <arpa/inet.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <string_view>

#include "host/tool/exit_code.h"
#include "quillmark/host/files.h"

namespace quillmark::host {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kLargestFile = 1 << 20;

template <auto Free>
struct Freeing {
  template <typename Type>
  void operator()(Type* object) const {
    Free(object);
  }
};

using Source = std::unique_ptr<BIO, Freeing<::BIO_free>>;
using Certificate = std::unique_ptr<X509, Freeing<::X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freeing<::EVP_PKEY_free>>;
using HostNames = std::unique_ptr<GENERAL_NAMES, Freeing<::GENERAL_NAMES_free>>;

/// The text of a file, which does not stay in memory.
class SecretText {
 public:
  explicit SecretText(const fs::path& file) : text_(ReadFile(file, kLargestFile)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&&) = delete;
  SecretText& operator=(SecretText&&) = delete;
  ~SecretText() { ::OPENSSL_cleanse(text_.data(), text_.size()); }

  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  std::string text_;
};

Source SourceOf(std::string_view text) {
  return Source(::BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

/// What a file in PEM form has in it, in its own words.
std::string KindOf(std::string_view text) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::size_t kLongest = 40;
  const std::size_t begin = text.find(kBegin);
  if (begin == std::string_view::npos) {
    return "nothing of the kind";
  }
  text = text.substr(begin + kBegin.size(), kLongest);
  return fmt::format("\"{}\"", text.substr(0, text.find("-----")));
}

ToolError Wrong(const fs::path& file, const std::string& text, std::string next) {
  return {ExitCode::kData, fmt::format("{}: {}", file.string(), text), std::move(next)};
}

std::vector<Certificate> ReadChain(const fs::path& file) {
  const std::string text = ReadFile(file, kLargestFile);
  const Source source = SourceOf(text);
  std::vector<Certificate> chain;
  while (X509* const next = ::PEM_read_bio_X509(source.get(), nullptr, nullptr, nullptr)) {
    chain.emplace_back(next);
  }
  const bool is_whole = ERR_GET_REASON(::ERR_peek_last_error()) == PEM_R_NO_START_LINE;
  ::ERR_clear_error();
  if (chain.empty() || !is_whole) {
    throw Wrong(file,
                fmt::format("expected a certificate in PEM form, found {}",
                            is_whole ? KindOf(text) : "one that is damaged"),
                "give the file that begins with -----BEGIN CERTIFICATE-----, with the "
                "certificates of its issuers behind it");
  }
  return chain;
}

Key ReadKey(const fs::path& file) {
  const SecretText content(file);
  const Source source = SourceOf(content.text());
  bool is_encrypted = false;
  const auto no_passphrase = [](char*, int, int, void* asked) {
    *static_cast<bool*>(asked) = true;
    return -1;
  };
  Key key(::PEM_read_bio_PrivateKey(source.get(), nullptr, no_passphrase, &is_encrypted));
  ::ERR_clear_error();
  if (is_encrypted) {
    throw Wrong(file, "expected a key that needs no passphrase, found an encrypted one",
                "make a copy without one, \"openssl pkey -in FILE -out COPY\", in a file that only "
                "you can read");
  }
  if (!key) {
    throw Wrong(file,
                fmt::format("expected a private key in PEM form, found {}", KindOf(content.text())),
                "give the file that begins with -----BEGIN PRIVATE KEY-----");
  }
  return key;
}

std::string DayOf(const ASN1_TIME* time) {
  std::tm parts{};
  ::ASN1_TIME_to_tm(time, &parts);
  return fmt::format("{:%Y-%m-%d}", parts);
}

void RequireValid(const X509* certificate, const fs::path& file, std::time_t now) {
  const ASN1_TIME* const first = ::X509_get0_notBefore(certificate);
  const ASN1_TIME* const last = ::X509_get0_notAfter(certificate);
  if (::X509_cmp_time(first, &now) < 0 && ::X509_cmp_time(last, &now) > 0) {
    return;
  }
  throw Wrong(file,
              fmt::format("expected a certificate that is valid today, {:%Y-%m-%d}; this one is "
                          "from {} to {}",
                          fmt::gmtime(now), DayOf(first), DayOf(last)),
              "have it renewed, or set the clock of this machine");
}

std::string AddressOf(const ASN1_OCTET_STRING* bytes) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  const bool is_v6 = ::ASN1_STRING_length(bytes) == 16;
  if ((!is_v6 && ::ASN1_STRING_length(bytes) != 4) ||
      ::inet_ntop(is_v6 ? AF_INET6 : AF_INET, ::ASN1_STRING_get0_data(bytes), text.data(),
                  text.size()) == nullptr) {
    return "";
  }
  return is_v6 ? fmt::format("[{}]", text.data()) : text.data();
}

bool IsInName(char letter) {
  return (letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'z') ||
         (letter >= 'A' && letter <= 'Z') || letter == '-' || letter == '.' || letter == '_' ||
         letter == '*';
}

/// Empty if it is none of a host.
std::string HostOf(const GENERAL_NAME* name) {
  if (name->type == GEN_IPADD) {
    return AddressOf(name->d.iPAddress);
  }
  if (name->type != GEN_DNS) {
    return "";
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): text
  const auto* const text = reinterpret_cast<const char*>(::ASN1_STRING_get0_data(name->d.dNSName));
  std::string host(text, static_cast<std::size_t>(::ASN1_STRING_length(name->d.dNSName)));
  return std::all_of(host.begin(), host.end(), IsInName) ? host : "";
}

std::vector<std::string> NamesOf(const X509* certificate, const fs::path& file) {
  const HostNames found(static_cast<GENERAL_NAMES*>(
      ::X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
  std::vector<std::string> names;
  for (int i = 0; i < sk_GENERAL_NAME_num(found.get()); ++i) {
    std::string host = HostOf(sk_GENERAL_NAME_value(found.get(), i));
    if (!host.empty()) {
      names.push_back(std::move(host));
    }
  }
  if (names.empty()) {
    throw Wrong(file,
                "expected a certificate that names this station's host (subjectAltName), found "
                "none",
                "have one made with the name or the address that browsers open; they take no "
                "other");
  }
  return names;
}

void Require(bool is_taken, const fs::path& file) {
  if (!is_taken) {
    const char* const reason = ::ERR_reason_error_string(::ERR_peek_last_error());
    ::ERR_clear_error();
    throw Wrong(file,
                fmt::format("expected a certificate and a key that TLS takes, found ones that it "
                            "does not: {}",
                            reason == nullptr ? "no reason given" : reason),
                "have a new one made, such as with a key of the curve P-256, or of RSA with 2048 "
                "bits");
  }
}

}  // namespace

TlsIdentity::TlsIdentity(const fs::path& certificate, const fs::path& key,
                         std::chrono::system_clock::time_point now)
    : context_(::SSL_CTX_new(::TLS_server_method()), ::SSL_CTX_free) {
  const std::vector<Certificate> chain = ReadChain(certificate);
  X509* const own = chain.front().get();
  const Key private_key = ReadKey(key);
  if (::X509_check_private_key(own, private_key.get()) != 1) {
    ::ERR_clear_error();
    throw Wrong(key,
                fmt::format("expected the key of the certificate in {}, found that of another",
                            certificate.string()),
                "give the key that the certificate was made for; the file of the certificate "
                "begins with its own, not with an issuer's");
  }
  RequireValid(own, certificate, std::chrono::system_clock::to_time_t(now));
  names_ = NamesOf(own, certificate);
  last_day_ = DayOf(::X509_get0_notAfter(own));

  SSL_CTX* const context = context_.get();
  ::SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // Of TLS 1.2 what keeps old sessions secret if the key is stolen later.
  ::SSL_CTX_set_cipher_list(context, "ECDHE+AESGCM:ECDHE+CHACHA20");
  ::SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                     SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_TICKET);
  // A page keeps its connections: there is nothing to resume, and no key that outlives one.
  ::SSL_CTX_set_num_tickets(context, 0);
  ::SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  Require(::SSL_CTX_use_certificate(context, own) == 1, certificate);
  for (std::size_t i = 1; i < chain.size(); ++i) {
    Require(::SSL_CTX_add1_chain_cert(context, chain[i].get()) == 1, certificate);
  }
  Require(::SSL_CTX_use_PrivateKey(context, private_key.get()) == 1, key);
}

SSL_CTX* TlsIdentity::Share() const {
  ::SSL_CTX_up_ref(context_.get());
  return context_.get();
}

}  // namespace quillmark::host
