// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import { ExportDialog, type ExportSubject } from "./ExportDialog";
import { DeviceInfoDialog } from "../info/DeviceInfoDialog";
import { unreadFirmware, type DeviceInfo } from "../info/deviceInfo";
import { button, mount, settle } from "../../testing/mount";

const subject: ExportSubject = {
  channels: [
    { index: 0, label: "TX" },
    { index: 1, label: "RX" },
  ],
  instances: [],
  markers: [{ id: 4, label: "M1", sample: 500 }],
  sampleRate: 1000,
  stateMode: false,
};

describe("export dialog", () => {
  test("a cancelled save dialog sends nothing and leaves the dialog open; a path sends the options and closes", async () => {
    let answer: string | null = null;
    const onExport = vi.fn();
    const onClose = vi.fn();
    const host = mount(() => <ExportDialog subject={subject} pickPath={async () => answer} onExport={onExport} onClose={onClose} />);
    expect([...host.querySelectorAll("option")].map((o) => o.textContent)).toContain("M1 · 500 ms");
    button(host, "Export…")!.click();
    await settle();
    expect(onExport).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    answer = "/x/run.csv";
    button(host, "Export…")!.click();
    await settle();
    expect(onExport).toHaveBeenCalledWith("/x/run.csv", {
      source: "samples",
      channels: [0, 1],
      instances: [],
      separator: ";",
      decimal_comma: false,
      from_marker: null,
      to_marker: null,
    });
    expect(onClose).toHaveBeenCalled();
  });

  test("the Raw View source without a decoder disables Export and says so", () => {
    const host = mount(() => <ExportDialog subject={subject} pickPath={async () => null} onExport={() => {}} onClose={() => {}} />);
    (host.querySelector('[data-source="raw"]') as HTMLButtonElement).click();
    expect(host.querySelector(".ex-empty")?.textContent).toBe("No protocol is attached to this workspace.");
    expect(button(host, "Export…")!.disabled).toBe(true);
  });
});

describe("device information dialog", () => {
  test("a demo's rows and an unknown firmware; refresh is disabled while the device is read", async () => {
    let release!: (v: DeviceInfo) => void;
    const reader = {
      connected: () => true,
      deviceInfo: () => new Promise<DeviceInfo>((r) => (release = r)),
      firmwareStatus: async () => ({ ...unreadFirmware(""), error: null }),
      updateFirmware: vi.fn(),
    };
    const host = mount(() => <DeviceInfoDialog reader={reader} onClose={() => {}} />);
    expect(button(host, "Refresh")!.disabled).toBe(true);
    release({
      serial: "",
      model: "curlew-1",
      error: null,
      rows: [
        { label: "FPGA version", value: "2.1", healthy: true, dim: false },
        { label: "Probe B", value: "N/A", healthy: false, dim: true },
      ],
    });
    await settle();
    await settle();
    expect(button(host, "Refresh")!.disabled).toBe(false);
    expect(host.querySelector(".di-rows td.bad")?.textContent).toBe("N/A");
    expect(host.querySelector(".di-fw-state")?.textContent).toBe("unknown");
    expect(host.querySelector(".di-picture img")?.getAttribute("src")).toBe("/device_pics/curlew-1.png");
    expect(button(host, "Update firmware")!.disabled).toBe(true);
  });

  test("without a connection both reads say so; copy puts the lines on the clipboard and a refusal leaves the button", async () => {
    const reader = { connected: () => false, deviceInfo: vi.fn(), firmwareStatus: vi.fn(), updateFirmware: vi.fn() };
    const texts: string[] = [];
    let refuse = true;
    const clipboard = async (t: string) => {
      if (refuse) throw new Error("denied");
      texts.push(t);
    };
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const host = mount(() => <DeviceInfoDialog reader={reader} onClose={() => {}} clipboard={clipboard} />);
    await settle();
    expect([...host.querySelectorAll(".di-note")].map((n) => n.textContent)).toEqual([
      "This tab is not connected to the server, so no device can be read.",
      "This tab is not connected to the server, so no firmware can be checked.",
    ]);
    expect(reader.deviceInfo).not.toHaveBeenCalled();
    button(host, "Copy to clipboard")!.click();
    await settle();
    expect(button(host, "Copy to clipboard")).toBeTruthy();
    expect(err.mock.calls[0][0]).toBe("could not copy the device info:");
    refuse = false;
    button(host, "Copy to clipboard")!.click();
    await settle();
    expect(texts).toEqual(["This tab is not connected to the server, so no device can be read."]);
    expect(button(host, "Copied")).toBeTruthy();
    err.mockRestore();
  });
});
