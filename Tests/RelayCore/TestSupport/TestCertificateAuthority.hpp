/*
 * Throw-away certificate authority living in a temporary folder of its own, with the openssl
 * command line doing all key and certificate work. The constructor makes the authority's P-256 key
 * and a self-signed one-day certificate; each issue call then signs a fresh P-256 leaf with that
 * key for the subjectAltNames it is given. directory_ is declared before key_ and certificate_, so
 * its path exists when they are built from it.
 */
#pragma once

#include "Support/PipedProgram.hpp"
#include "Support/TemporaryFolder.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace RelayCoreTests {

// A throw-away certificate authority, made with the openssl command in a directory of its
// own, that issues server certificates.
class TestCertificateAuthority {
public:
    // Both paths are PEM files; the key is unencrypted because of -nodes.
    struct Leaf {
        std::filesystem::path certificate;
        std::filesystem::path privateKey;
    };

    // Throws std::runtime_error when openssl fails, so a half-made authority is never returned.
    explicit TestCertificateAuthority(const std::string& name)
        : key_(directory_.path() / "authority.key"),
          certificate_(directory_.path() / "authority.pem") {
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-days", "1", "-subj", "/CN=" + name, "-keyout", key_.string(), "-out",
                 certificate_.string()});
    }
    // Each authority owns one folder of files; copying is deleted.
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The authority's own certificate, the one to trust.
    const std::filesystem::path& certificate() const { return certificate_; }

    // A server certificate for the names given as a subjectAltName list, such as
    // "IP:127.0.0.1,DNS:localhost".
    Leaf issue(const std::string& subjectAltNames) {
        // Pre-incrementing gives leaf-1, leaf-2 and so on, so every issue writes new files and
        // earlier leaves stay on disk and valid.
        auto stem = directory_.path() / ("leaf-" + std::to_string(++issued_));
        Leaf leaf{stem.string() + ".pem", stem.string() + ".key"};
        // -CA and -CAkey make openssl sign with the authority instead of self-signing; CA:FALSE
        // marks the leaf as unable to sign others.
        openssl({"req",
                 "-x509",
                 "-CA",
                 certificate_.string(),
                 "-CAkey",
                 key_.string(),
                 "-newkey",
                 "ec",
                 "-pkeyopt",
                 "ec_paramgen_curve:P-256",
                 "-nodes",
                 "-days",
                 "1",
                 "-subj",
                 "/CN=zembly test relay",
                 "-addext",
                 "subjectAltName=" + subjectAltNames,
                 "-addext",
                 "basicConstraints=critical,CA:FALSE",
                 "-keyout",
                 leaf.privateKey.string(),
                 "-out",
                 leaf.certificate.string()});
        return leaf;
    }

private:
    // Prepends the program name; input is closed before waiting, and any non-zero exit status
    // becomes an exception.
    static void openssl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "openssl");
        TestSupport::PipedProgram command(std::move(arguments));
        command.closeInput();
        if (command.wait() != 0) {
            throw std::runtime_error("the openssl command could not make a certificate");
        }
    }

    PlatformTests::TemporaryFolder directory_;
    std::filesystem::path key_;
    std::filesystem::path certificate_;
    // Counts issued leaves, only to name their files.
    int issued_ = 0;
};

} // namespace RelayCoreTests
