/*
 * Makes a self-signed P-256 certificate authority with the openssl command in a fresh temporary
 * directory, then issues server certificates it signs into that same directory. Every certificate
 * is valid for one day, and keys are written unencrypted (-nodes). The directory and all files in
 * it are removed when the object is destroyed, so paths from certificate() and issue() are valid
 * only while it lives.
 */
#pragma once

#include "ChildProcess.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace RelayCoreTests {

// A throw-away certificate authority, made with the openssl command in a directory of its
// own, that issues server certificates.
class TestCertificateAuthority {
public:
    // Paths of one issued certificate and its key, both inside the authority's directory.
    struct Leaf {
        std::filesystem::path certificate;
        std::filesystem::path privateKey;
    };

    // Members are built in declaration order, so directory_ exists before key_ and certificate_
    // are derived from it and before openssl runs. mkdtemp fills in the trailing XXXXXX in place
    // and creates the directory.
    explicit TestCertificateAuthority(const std::string& name)
        : directory_([] {
              std::string pattern =
                  (std::filesystem::temp_directory_path() / "authority-XXXXXX").string();
              if (::mkdtemp(pattern.data()) == nullptr) {
                  throw std::runtime_error("cannot make a directory for the certificates");
              }
              return std::filesystem::path(pattern);
          }()),
          key_(directory_ / "authority.key"), certificate_(directory_ / "authority.pem") {
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-days", "1", "-subj", "/CN=" + name, "-keyout", key_.string(), "-out",
                 certificate_.string()});
    }
    ~TestCertificateAuthority() { std::filesystem::remove_all(directory_); }

    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The authority's own certificate, the one to trust.
    const std::filesystem::path& certificate() const { return certificate_; }

    // A server certificate for the names given as a subjectAltName list, such as
    // "IP:127.0.0.1,DNS:localhost".
    Leaf issue(const std::string& subjectAltNames) {
        // The counter numbers the files, so the first leaf is leaf-1.pem with leaf-1.key, and
        // later calls never overwrite earlier ones.
        auto stem = directory_ / ("leaf-" + std::to_string(++issued_));
        Leaf leaf{stem.string() + ".pem", stem.string() + ".key"};
        // -CA and -CAkey make openssl sign with the authority's key instead of self-signing, and
        // basicConstraints CA:FALSE marks the result as a leaf that cannot sign others.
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
    // Prepends the program name, closes the child's input, and throws on any nonzero exit status.
    static void openssl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "openssl");
        ChildProcess command(std::move(arguments));
        command.closeInput();
        if (command.wait() != 0) {
            throw std::runtime_error("the openssl command could not make a certificate");
        }
    }

    std::filesystem::path directory_;
    std::filesystem::path key_;
    std::filesystem::path certificate_;
    // Number of leaves issued so far; it only ever increases.
    int issued_ = 0;
};

} // namespace RelayCoreTests
