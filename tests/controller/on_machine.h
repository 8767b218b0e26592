// The adapter layer on an emulated machine: every layer variable the tests
// read or the adapter layer writes put back to its load-time value, with a
// fresh machine (adapters and disks added by each test) and no vector
// hooked before or after.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "app/app.h"
#include "app/screens.h"
#include "controller/controller.h"
#include "controller/state.h"
#include "platform/interrupts.h"
#include "platform/pic.h"
#include "support/machine_fixture.h"

namespace ztest {

using machine::Family;
using ztest::AdapterOptions;
using ztest::DiskOptions;

class OnMachine : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override {
    Close();
    machine_.reset();
  }

  // A new empty machine and the layer as loaded, for each case of a table.
  void Fresh() {
    Close();
    machine_.reset();
    machine_ = std::make_unique<ztest::TestMachine>();
    plat::reset_vectors();
    controller_reset_state();
    std::memset(Controllers, 0, sizeof Controllers);
    NumberOfControllers = 0;
    editingdone = 0;
    std::memset(&ControllerMenu, 0, sizeof ControllerMenu);
    ControllerMenu.r1 = 4;  // the adapter menu as loaded
    ControllerMenu.r2 = 9;
    ControllerMenu.count = 2;
    ControllerMenu.d2 = 2;
  }
  void Close() {
    // A command still running would be waited for: the machine goes anyway.
    fence_reset_state();
    for (unsigned i = 0; i < NumberOfControllers; i++) RestoreOS(i);
    plat::reset_vectors();
    controller_reset_state();
    NumberOfControllers = 0;
  }

  ztest::TestMachine& m() { return *machine_; }

  // Discovery, then adapter n opened as the disk selection opens it.
  void DiscoverAndOpen(unsigned n = 0) {
    GetControllersInfo();
    ASSERT_GT(NumberOfControllers, n);
    SetOS(n);
  }

  std::unique_ptr<ztest::TestMachine> machine_;
};

// Milliseconds a call took.
template <class F>
long long MillisecondsOf(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace ztest
