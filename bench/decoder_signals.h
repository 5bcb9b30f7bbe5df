// The signals the decoder benchmarks run over, the same in every program so
// their figures compare: each generator reports its level changes to `edge`.
#pragma once

#include <cstdint>
#include <random>

namespace quarvel::bench_signals {

// 8N1 at 1 Mbaud sampled at 16 MS/s, bytes in bursts of 1 to 64, from an
// idle-high line; edge(t, level). Returns the bytes sent.
template <class Edge>
uint64_t uart_bursts(uint64_t samples, Edge&& edge) {
  std::mt19937 rng(7);
  uint64_t t = 1000, bytes = 0;
  bool level = true;
  auto set = [&](bool l) {
    if (l != level) edge(t, l);
    level = l;
    t += 16;
  };
  while (t + 64 * 160 + 2000 < samples) {
    const int burst = 1 + static_cast<int>(rng() % 64);
    for (int i = 0; i < burst; ++i) {
      const uint8_t b = static_cast<uint8_t>(rng());
      set(false);
      for (int k = 0; k < 8; ++k) set((b >> k) & 1);
      set(true);
      ++bytes;
    }
    t += 200 + rng() % 1700;
  }
  return bytes;
}

// SPI mode 0 at 4 MHz sampled at 16 MS/s: clock, MOSI, MISO and chip select
// (channels 0 to 3, starting low, low, low, high), 16-byte transfers;
// edge(channel, t, level). Returns the bytes sent each way.
template <class Edge>
uint64_t spi_transfers(uint64_t samples, Edge&& edge) {
  std::mt19937 rng(11);
  uint64_t bytes = 0;
  bool lv[4] = {false, false, false, true};
  auto set = [&](int ch, uint64_t t, bool l) {
    if (l != lv[ch]) edge(ch, t, l);
    lv[ch] = l;
  };
  uint64_t t = 100;
  while (t + 700 < samples) {
    set(3, t, false);
    t += 4;
    for (int i = 0; i < 16; ++i, ++bytes) {
      const uint8_t mo = static_cast<uint8_t>(rng()), mi = static_cast<uint8_t>(rng());
      for (int k = 7; k >= 0; --k) {
        set(1, t, (mo >> k) & 1);
        set(2, t, (mi >> k) & 1);
        set(0, t + 2, true);
        set(0, t + 4, false);
        t += 4;
      }
    }
    t += 4;
    set(3, t, true);
    t += 40;
  }
  return bytes;
}

// I2C at 400 kHz sampled at 16 MS/s (10 samples a quarter clock): SCL and
// SDA (channels 0 and 1, idle high), transactions of a 7-bit address and 1
// to 16 data bytes, every fourth a register write followed by a read after
// a repeated START that a NAK ends; edge(channel, t, level). Returns the
// data bytes (the hex view's bytes; addresses not counted); `items` counts
// the conditions, addresses and bytes.
template <class Edge>
uint64_t i2c_transactions(uint64_t samples, Edge&& edge, uint64_t& items) {
  std::mt19937 rng(13);
  uint64_t bytes = 0, t = 200;
  bool lv[2] = {true, true};
  auto set = [&](int ch, uint64_t at, bool l) {
    if (l != lv[ch]) edge(ch, at, l);
    lv[ch] = l;
  };
  constexpr uint64_t q = 10;
  auto bit = [&](bool b) {
    set(1, t + q, b);
    set(0, t + 2 * q, true);
    set(0, t + 4 * q, false);
    t += 4 * q;
  };
  auto byte = [&](uint8_t v, bool ack) {
    for (int k = 7; k >= 0; --k) bit((v >> k) & 1);
    bit(!ack);
  };
  while (t + 40 * 9 * 4 * q < samples) {
    const uint8_t address = static_cast<uint8_t>(0x08 + rng() % 0x70);
    set(1, t, false);  // START
    set(0, t + q, false);
    t += q;
    byte(static_cast<uint8_t>(address << 1), true);
    const bool read = rng() % 4 == 0;
    const int n = read ? 1 : 1 + static_cast<int>(rng() % 16);
    for (int i = 0; i < n; ++i, ++bytes) byte(static_cast<uint8_t>(rng()), true);
    items += 3 + static_cast<uint64_t>(n);
    if (read) {
      set(1, t + q, true);  // repeated START
      set(0, t + 2 * q, true);
      set(1, t + 3 * q, false);
      set(0, t + 4 * q, false);
      t += 4 * q;
      byte(static_cast<uint8_t>(address << 1 | 1), true);
      const int m = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < m; ++i, ++bytes) byte(static_cast<uint8_t>(rng()), i + 1 < m);
      items += 2 + static_cast<uint64_t>(m);
    }
    set(1, t + q, false);  // STOP
    set(0, t + 2 * q, true);
    set(1, t + 3 * q, true);
    t += 4 * q + 100 + rng() % 400;
  }
  return bytes;
}

}  // namespace quarvel::bench_signals
