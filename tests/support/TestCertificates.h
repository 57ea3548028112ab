#pragma once
// A certificate authority made for one test run, and a server certificate it signed, both
// written with the openssl command-line tool. Nothing here disables a certificate check:
// clients are told to trust this authority (an NSS database for the web engine, a TLS
// configuration for Qt Network clients).

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <optional>

namespace ruvia::test {

struct TestCertificates {
    QString ca_pem;     ///< path of the authority's certificate (PEM)
    QString server_pem; ///< path of the server certificate (PEM)
    QString server_key; ///< path of the server's private key (PEM, unencrypted)

    /// Makes the authority and a server certificate for hosts (DNS names; 127.0.0.1 is added
    /// as an IP address) in dir. Certificates are valid from now for two days.
    static std::optional<TestCertificates> create(const QString& dir, const QStringList& hosts,
                                                  QString* error);
    /// Uses an authority and certificate made earlier (e.g. by the demo server); nullopt when a
    /// file is missing.
    static std::optional<TestCertificates>
    existing(const QString& ca_pem, const QString& server_pem, const QString& server_key);

    QSslCertificate ca_certificate() const;
    QSslCertificate server_certificate() const;
    QSslKey server_private_key() const;

    /// Creates the NSS database $home/.pki/nssdb (if absent) and marks the authority trusted
    /// for TLS servers, as the web engine reads it on Linux.
    bool trust_in_nss(const QString& home, QString* error) const;
    /// Makes a client certificate (TLS client authentication) for a person named common_name,
    /// signed by the authority, and imports it with its private key into that NSS database
    /// (pk12util), as a smart card's middleware or a user offers one to the engine. The
    /// authority's key must lie beside its certificate, as create() leaves it. The certificate,
    /// or a null one on failure.
    QSslCertificate add_client_certificate_to_nss(const QString& home, const QString& common_name,
                                                  QString* error) const;
};

/// Runs a program to completion (30 s at most); false with stderr and stdout in *error when it
/// fails to run or exits non-zero.
bool run_tool(const QString& program, const QStringList& args, QString* error,
              const QString& working_dir = {});

} // namespace ruvia::test
