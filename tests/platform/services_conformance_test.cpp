// Conformance of the services and printers: what the Service Control Manager answers for
// services made by the test (listed with their command line, start type and state; start type
// and delayed flag changed and stored in the registry as Windows stores them; stopping a
// stopped service; unknown names), and the printers of a fresh machine. Under Wine against
// its real service manager, on the host against the prefix's registry.
#include "platform/printers.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/test_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>

namespace platform {
namespace {

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        name_ = "LmxConformance" + std::to_string(random() % 100000000);
    }
    void TearDown() override { (void)DeleteServiceByName(name_); }

    std::optional<ServiceInfo> Find(const std::string& name) {
        std::vector<ServiceInfo> services;
        EXPECT_EQ(EnumerateServices(services), kSuccess);
        for (ServiceInfo& service : services) {
            if (EqualsName(service.name, name))
                return service;
        }
        return std::nullopt;
    }

    std::string UpperName() const {
        std::string upper = name_;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }

    static bool EqualsName(const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    }

    /// A DWORD of the service's registry key, as `reg query` shows it.
    std::optional<uint32_t> RegistryDword(const char* valueName) {
        RegKey key;
        if (RegOpenKey(kHkeyLocalMachine, "System\\CurrentControlSet\\Services\\" + name_,
                       kKeyQueryValue | kKeyWow64_64Key, key) != kSuccess)
            return std::nullopt;
        uint32_t type = 0;
        uint32_t value = 0;
        uint32_t size = sizeof value;
        if (RegQueryValue(key, valueName, &type, reinterpret_cast<uint8_t*>(&value), &size) !=
            kSuccess)
            return std::nullopt;
        return value;
    }

    ScratchMachine machine_;
    std::string name_;
};

TEST_F(ServicesTest, AServiceIsListedChangedAndRemoved) {
    const std::string path = "\"C:\\Lumavex Test\\svc host.exe\" -k group /x";
    ASSERT_EQ(CreateOwnProcessService(name_, path, kServiceAutoStart), kSuccess);
    EXPECT_EQ(CreateOwnProcessService(name_, "C:\\other.exe", kServiceAutoStart),
              kErrorServiceExists);

    std::optional<ServiceInfo> found = Find(name_);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->binaryPath, path);
    EXPECT_EQ(found->startType, kServiceAutoStart);
    EXPECT_FALSE(found->delayedAutoStart);
    EXPECT_EQ(found->state, kServiceStopped);
    EXPECT_EQ(RegistryDword("Start"), kServiceAutoStart);

    // Names are compared without regard to case.
    EXPECT_EQ(SetServiceStartType(UpperName(), kServiceDemandStart), kSuccess);
    EXPECT_EQ(RegistryDword("Start"), kServiceDemandStart);
    EXPECT_EQ(Find(name_)->startType, kServiceDemandStart);
    EXPECT_EQ(SetServiceStartType(name_, kServiceDisabled), kSuccess);
    EXPECT_EQ(RegistryDword("Start"), kServiceDisabled);

    // The boot and system starts belong to drivers.
    EXPECT_EQ(SetServiceStartType(name_, kServiceBootStart), kErrorInvalidParameter);
    EXPECT_EQ(SetServiceStartType(name_, kServiceSystemStart), kErrorInvalidParameter);
    EXPECT_EQ(SetServiceStartType(name_, 7), kErrorInvalidParameter);
    EXPECT_EQ(RegistryDword("Start"), kServiceDisabled);

    EXPECT_EQ(SetServiceStartType(name_, kServiceAutoStart), kSuccess);
    EXPECT_EQ(SetServiceDelayedAutoStart(name_, true), kSuccess);
    EXPECT_TRUE(Find(name_)->delayedAutoStart);
    EXPECT_EQ(RegistryDword("DelayedAutostart"), 1u);
    EXPECT_EQ(SetServiceDelayedAutoStart(name_, false), kSuccess);
    EXPECT_FALSE(Find(name_)->delayedAutoStart);

    EXPECT_EQ(StopService(name_), kErrorServiceNotActive);

    ASSERT_EQ(DeleteServiceByName(name_), kSuccess);
    EXPECT_FALSE(Find(name_));
}

TEST_F(ServicesTest, UnknownNamesAreAnsweredAsWindowsAnswersThem) {
    EXPECT_EQ(SetServiceStartType(name_, kServiceDemandStart), kErrorServiceDoesNotExist);
    EXPECT_EQ(SetServiceDelayedAutoStart(name_, true), kErrorServiceDoesNotExist);
    EXPECT_EQ(StopService(name_), kErrorServiceDoesNotExist);
    EXPECT_EQ(DeleteServiceByName(name_), kErrorServiceDoesNotExist);
    // Nor is a service made without a command line.
    EXPECT_EQ(CreateOwnProcessService(name_, "", kServiceAutoStart), kErrorInvalidParameter);
    EXPECT_FALSE(RegistryDword("Start")) << "nothing was created on the way";
}

TEST(PrintersTest, AFreshMachineHasNone) {
    ScratchMachine machine;
    std::vector<PrinterInfo> printers{{"left", "over"}};
    ASSERT_EQ(EnumeratePrinters(printers), kSuccess);
    EXPECT_TRUE(printers.empty());
}

} // namespace
} // namespace platform
