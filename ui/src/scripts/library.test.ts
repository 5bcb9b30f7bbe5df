import { describe, expect, test } from "vitest";
import { versionAtLeast } from "./version";
import { countScriptUpdates, installedCounterpart, type InstalledScript, type OnlineScript } from "./library";

describe("the script version rule", () => {
  test.each([
    ["1.2", "1.2", true],
    ["1.10", "1.9", true],
    ["1.2.3", "1.2.9", true],
    ["2", "1.9", true],
    ["1", "1.0", true],
    ["1.0", "1.1", false],
    [" 1.3 ", "1.2", true],
    ["", "1.0", false],
    ["", "", true],
    ["beta", "1.0", false],
    ["1.0", "beta", false],
    ["1.x", "1.0", false],
    [".5", "0.1", false],
  ])("%j at least %j: %s", (a, b, want) => expect(versionAtLeast(a, b)).toBe(want));
});

describe("counting stale and new online scripts", () => {
  const installed: InstalledScript[] = [
    { name: "UART", version: "1.2", origin_url: "https://h/uart.js" },
    { name: "SPI renamed", version: "0.9", origin_url: "https://h/spi.js" },
    { name: "I2C", version: "2.0", origin_url: "" },
    { name: "Mine", version: "", origin_url: "" },
  ];
  const online: OnlineScript[] = [
    { name: "UART", version: "1.3", url: "https://h/uart.js" },
    { name: "SPI", version: "1.0", url: "https://h/spi.js" },
    { name: "I2C", version: "2.0.5", url: "https://h/i2c.js" },
    { name: "Mine", version: "1.0", url: "https://h/mine.js" },
    { name: "CAN", version: "1.0", url: "https://h/can.js" },
    { name: "LIN", version: "1.0", url: "https://h/lin.js" },
  ];

  test("the recorded origin wins over the name", () => {
    expect(installedCounterpart(online[1], installed)?.name).toBe("SPI renamed");
    expect(installedCounterpart(online[2], installed)?.name).toBe("I2C");
  });

  test("older and unreadable versions are stale, missing ones new", () => {
    // UART 1.2 < 1.3, SPI 0.9 < 1.0, Mine "" never at least: stale; I2C 2.0 vs 2.0.5 is current.
    expect(countScriptUpdates(installed, online)).toEqual({ stale: 3, fresh: 2 });
    expect(countScriptUpdates([], online)).toEqual({ stale: 0, fresh: 6 });
  });
});
