#include "platform/pic.h"

#include <mutex>
#include <optional>

#include "platform/interrupts.h"
#include "platform/light_mutex.h"
#include "platform/ports.h"

namespace plat {
namespace {

constexpr int kCascadeLine = 2;
constexpr uint8_t kCascadeBit = 1u << kCascadeLine;

// One 8259A: interrupt request, in-service and mask registers, the vector
// base and the state of an initialisation sequence.
struct Chip {
  uint8_t imr = 0xFF;
  uint8_t irr = 0;
  uint8_t isr = 0;
  uint8_t base = 0;
  int init_step = 0;  // 0: operating; 2, 3, 4: the next data write is that ICW
  bool expect_icw4 = false;
  bool single = false;
  bool read_isr = false;  // OCW3: the command port reads ISR instead of IRR

  void power_on(uint8_t vector_base, uint8_t mask) {
    *this = Chip{.imr = mask, .base = vector_base};
  }

  // Fully nested priority: line 0 highest. A request gets through only when
  // no line of equal or higher priority is in service.
  int best_request(uint8_t requests) const {
    for (int b = 0; b < 8; ++b) {
      if (isr & (1u << b)) return -1;
      if (requests & (1u << b)) return b;
    }
    return -1;
  }

  void end_of_interrupt() {
    for (int b = 0; b < 8; ++b) {
      if (isr & (1u << b)) {
        isr &= static_cast<uint8_t>(~(1u << b));
        return;
      }
    }
  }

  void command(uint8_t v) {
    if (v & 0x10) {  // ICW1
      imr = 0;
      isr = 0;
      irr = 0;
      read_isr = false;
      expect_icw4 = (v & 0x01) != 0;
      single = (v & 0x02) != 0;
      init_step = 2;
    } else if (v & 0x08) {  // OCW3
      if ((v & 0x02) != 0) read_isr = (v & 0x01) != 0;
    } else {  // OCW2
      switch (v >> 5) {
        case 1:  // non-specific EOI
        case 5:  // rotate on non-specific EOI (priority rotation not modelled)
          end_of_interrupt();
          break;
        case 3:  // specific EOI
        case 7:
          isr &= static_cast<uint8_t>(~(1u << (v & 7)));
          break;
        default:
          break;
      }
    }
  }

  void data(uint8_t v) {
    switch (init_step) {
      case 2:
        base = v & 0xF8;
        init_step = single ? (expect_icw4 ? 4 : 0) : 3;
        break;
      case 3:
        init_step = expect_icw4 ? 4 : 0;
        break;
      case 4:
        init_step = 0;
        break;
      default:
        imr = v;
        break;
    }
  }

  uint8_t read_command() const { return read_isr ? isr : irr; }
};

struct Delivery {
  uint8_t vector;
  int master_line;
  int slave_line;  // -1 for a line of the first controller
};

// The controller pair. A line is raised by a device's thread; unmasking a
// waiting line or ending an interrupt while another waits may let one
// through as well. Each such change is recorded at the interrupt gate, and
// the gate's next holder has the controllers deliver: the handler runs with
// no controller lock held, so it may do port I/O (including the
// end-of-interrupt writes).
class Pic : public PortDevice {
 public:
  Pic() {
    power_on();
    master_ports_ = PortClaim(kPic1Command, kPic1Data, *this);
    slave_ports_ = PortClaim(kPic2Command, kPic2Data, *this);
    set_interrupt_server(serve_requests);
  }

  ~Pic() override {
    set_interrupt_server(nullptr);
    master_ports_ = PortClaim();
    slave_ports_ = PortClaim();
  }

  void reset() {
    std::lock_guard l(m_);
    power_on();
    ++generation_;
  }

  void raise(int line) {
    if (line < 0 || line > 15 || line == kCascadeLine) return;
    std::lock_guard l(m_);
    chip(line).irr |= static_cast<uint8_t>(1u << (line & 7));
    request_interrupts();
  }

  uint8_t port_in(uint16_t port) override {
    std::lock_guard l(m_);
    switch (port) {
      case kPic1Command:
        return master_.read_command();
      case kPic1Data:
        return master_.imr;
      case kPic2Command:
        return slave_.read_command();
      case kPic2Data:
        return slave_.imr;
      default:
        return 0xFF;
    }
  }

  void port_out(uint16_t port, uint8_t value) override {
    std::lock_guard l(m_);
    switch (port) {
      case kPic1Command:
        master_.command(value);
        break;
      case kPic1Data:
        master_.data(value);
        break;
      case kPic2Command:
        slave_.command(value);
        break;
      case kPic2Data:
        slave_.data(value);
        break;
      default:
        return;
    }
    request_interrupts();
  }

  uint8_t mask(int controller) {
    std::lock_guard l(m_);
    return controller == 0 ? master_.imr : slave_.imr;
  }
  uint8_t in_service(int controller) {
    std::lock_guard l(m_);
    return controller == 0 ? master_.isr : slave_.isr;
  }
  uint8_t pending(int controller) {
    std::lock_guard l(m_);
    return controller == 0 ? master_.irr : slave_.irr;
  }
  uint8_t vector(int line) {
    std::lock_guard l(m_);
    return static_cast<uint8_t>(chip(line).base + (line & 7));
  }

  // With the gate held: delivers every interrupt that can go now, in
  // priority order, each marked in service before its handler runs.
  void serve(RunHandler run) {
    std::unique_lock l(m_);
    while (std::optional<Delivery> d = next()) {
      unsigned long generation = generation_;
      l.unlock();
      bool handled = run(d->vector);
      l.lock();
      // No handler at the vector: the firmware's default handler ends the
      // interrupt, so the line is not left in service for good.
      if (!handled && generation == generation_) {
        master_.isr &= static_cast<uint8_t>(~(1u << d->master_line));
        if (d->slave_line >= 0) slave_.isr &= static_cast<uint8_t>(~(1u << d->slave_line));
      }
    }
  }

 private:
  static void serve_requests(RunHandler run);

  Chip& chip(int line) { return line < 8 ? master_ : slave_; }

  void power_on() {
    master_.power_on(kPic1VectorBase, static_cast<uint8_t>(~kCascadeBit));
    slave_.power_on(kPic2VectorBase, 0xFF);
  }

  // Picks the next interrupt to deliver and marks it in service.
  std::optional<Delivery> next() {
    int s = slave_.best_request(slave_.irr & static_cast<uint8_t>(~slave_.imr));
    uint8_t requests =
        static_cast<uint8_t>((master_.irr & ~kCascadeBit) | (s >= 0 ? kCascadeBit : 0));
    int m = master_.best_request(requests & static_cast<uint8_t>(~master_.imr));
    if (m < 0) return std::nullopt;
    master_.isr |= static_cast<uint8_t>(1u << m);
    if (m != kCascadeLine) {
      master_.irr &= static_cast<uint8_t>(~(1u << m));
      return Delivery{static_cast<uint8_t>(master_.base + m), m, -1};
    }
    slave_.isr |= static_cast<uint8_t>(1u << s);
    slave_.irr &= static_cast<uint8_t>(~(1u << s));
    return Delivery{static_cast<uint8_t>(slave_.base + s), m, s};
  }

  LightMutex m_;
  unsigned long generation_ = 0;
  Chip master_;
  Chip slave_;
  PortClaim master_ports_;
  PortClaim slave_ports_;
};

Pic& pic() {
  static Pic p;
  return p;
}

void Pic::serve_requests(RunHandler run) { pic().serve(run); }

}  // namespace

void pic_reset() { pic().reset(); }
void pic_raise(int line) {
  pic().raise(line);
  deliver_requested();
}
uint8_t pic_mask(int controller) { return pic().mask(controller); }
uint8_t pic_in_service(int controller) { return pic().in_service(controller); }
uint8_t pic_pending(int controller) { return pic().pending(controller); }
uint8_t pic_vector(int line) { return pic().vector(line & 15); }

}  // namespace plat
