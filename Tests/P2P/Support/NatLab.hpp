#pragma once

#include "NetworkNamespace.hpp"

#include <random>
#include <string>
#include <tuple>
#include <unistd.h>

// Two private networks, each behind a NAT router of its own, and a public network between
// them that holds the relay:
//
//   hostA 10.1.0.2 - 10.1.0.1 natA 192.0.2.2 - 192.0.2.1 public 192.0.2.17 - 192.0.2.18 natB
//   10.2.0.1 - 10.2.0.2 hostB
//
// Every namespace is the lab's own, named after this process, and goes with the lab.
class NatLab {
public:
    enum class Mapping {
        // The router keeps the source port where it can, whatever the destination.
        endpointIndependent,
        // A new random port for every destination.
        random,
    };

    struct Options {
        Mapping mapping = Mapping::endpointIndependent;
        // The public network drops UDP between the two routers: only the relay gets through.
        bool blockBetweenRouters = false;
    };

    static constexpr const char* relayIp = "192.0.2.1";
    static constexpr const char* publicIpA = "192.0.2.2";
    static constexpr const char* publicIpB = "192.0.2.18";
    // hostB's public address after rebindB().
    static constexpr const char* reboundIpB = "192.0.2.19";

    explicit NatLab(Options options)
        : prefix_(uniquePrefix()), public_(prefix_ + "pub"), natA_(prefix_ + "natA"),
          hostA_(prefix_ + "hostA"), natB_(prefix_ + "natB"), hostB_(prefix_ + "hostB") {
        link(public_, "toA", "192.0.2.1/28", natA_, "wan", "192.0.2.2/28");
        link(public_, "toB", "192.0.2.17/28", natB_, "wan", "192.0.2.18/28");
        link(natA_, "lan", "10.1.0.1/24", hostA_, "eth0", "10.1.0.2/24");
        link(natB_, "lan", "10.2.0.1/24", hostB_, "eth0", "10.2.0.2/24");
        forward(public_);
        router(natA_, "192.0.2.1", options.mapping);
        router(natB_, "192.0.2.17", options.mapping);
        hostA_.run({"ip", "route", "add", "default", "via", "10.1.0.1"});
        hostB_.run({"ip", "route", "add", "default", "via", "10.2.0.1"});
        if (options.blockBetweenRouters) {
            public_.run({"nft", "add table inet filter; "
                                "add chain inet filter forward "
                                "{ type filter hook forward priority 0; }; "
                                "add rule inet filter forward meta l4proto udp "
                                "ip saddr { 192.0.2.2, 192.0.2.18 } "
                                "ip daddr { 192.0.2.2, 192.0.2.18 } drop"});
        }
    }

    // hostB's router gets a new public address and forgets its UDP mappings, as a home
    // router does when its provider hands it a new address: hostB's public UDP address
    // changes, each port kept. TCP connections (to the relay) keep theirs. Needs conntrack.
    void rebindB() const {
        mustRun({"ip", "-n", natB_.name(), "address", "add", std::string(reboundIpB) + "/28", "dev",
                 "wan"});
        natB_.run({"nft", "flush chain ip nat postrouting; "
                          "add rule ip nat postrouting oifname \"wan\" ip protocol udp snat to " +
                              std::string(reboundIpB) +
                              "; "
                              "add rule ip nat postrouting oifname \"wan\" masquerade persistent"});
        // Its exit status and report say what was deleted, which does not matter here.
        runCommand(natB_.command({"sh", "-c", "conntrack -D -p udp >/dev/null 2>&1"}));
    }

    const NetworkNamespace& publicNetwork() const { return public_; }
    const NetworkNamespace& hostA() const { return hostA_; }
    const NetworkNamespace& hostB() const { return hostB_; }

private:
    static std::string uniquePrefix() {
        std::random_device random;
        return "zn" + std::to_string(::getpid()) + "x" + std::to_string(random() % 10000);
    }

    static void link(const NetworkNamespace& left, const std::string& leftName,
                     const std::string& leftAddress, const NetworkNamespace& right,
                     const std::string& rightName, const std::string& rightAddress) {
        mustRun({"ip", "link", "add", "name", leftName, "netns", left.name(), "type", "veth",
                 "peer", "name", rightName, "netns", right.name()});
        for (auto [space, name, address] : {std::tuple{&left, leftName, leftAddress},
                                            std::tuple{&right, rightName, rightAddress}}) {
            mustRun({"ip", "-n", space->name(), "address", "add", address, "dev", name});
            mustRun({"ip", "-n", space->name(), "link", "set", name, "up"});
        }
    }

    static void forward(const NetworkNamespace& space) {
        space.run({"sysctl", "-qw", "net.ipv4.ip_forward=1"});
    }

    // Masquerades the private network behind "wan" and, like a home router, drops what
    // arrives on "wan" unasked.
    static void router(const NetworkNamespace& space, const std::string& gateway, Mapping mapping) {
        forward(space);
        space.run({"ip", "route", "add", "default", "via", gateway});
        std::string masquerade =
            mapping == Mapping::random ? "masquerade random" : "masquerade persistent";
        space.run({"nft", "add table ip nat; "
                          "add chain ip nat postrouting "
                          "{ type nat hook postrouting priority srcnat; }; "
                          "add rule ip nat postrouting oifname \"wan\" " +
                              masquerade +
                              "; "
                              "add table inet filter; "
                              "add chain inet filter input "
                              "{ type filter hook input priority 0; }; "
                              "add rule inet filter input iifname \"wan\" "
                              "ct state != { established, related } drop"});
    }

    std::string prefix_;
    NetworkNamespace public_;
    NetworkNamespace natA_;
    NetworkNamespace hostA_;
    NetworkNamespace natB_;
    NetworkNamespace hostB_;
};
