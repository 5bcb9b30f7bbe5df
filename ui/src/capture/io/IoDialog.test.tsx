// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import { IoDialog } from "./IoDialog";
import { escape, mount } from "../../testing/mount";

describe("input/output dialog", () => {
  test("Escape closes the help pane first, then the dialog; a mixed run without an output is warned in the footer; Apply hands back the copies", () => {
    const onClose = vi.fn();
    const onApply = vi.fn();
    const host = mount(() => (
      <IoDialog
        channels={["CH1", "CH2", "CH3"].map((label) => ({ label, color: "#fff" }))}
        caps={{ open_drain: false, pulls: true, input_impedance_ohm: 1e6, series_ohm: 0, series_on_input: false }}
        pairs={[{ first: 0, second: 1 }]}
        operation="mixed"
        levels={[3.3]}
        channelIo={[]}
        pulls={["down", "up"]}
        differential={[]}
        onApply={onApply}
        onClose={onClose}
      />
    ));
    expect(host.querySelector(".io-foot-warn")?.textContent).toBe("⚠ A mixed run needs at least one output: nothing drives");
    const options = [...host.querySelectorAll('.io-row[data-channel="2"] option')];
    expect(options.map((o) => o.textContent)).toEqual(["Input", "Push-pull output", "Open drain I/O ⚠"]);
    expect(options[2].getAttribute("title")).toBe("This model has no open-drain output");
    host.querySelector('.io-row[data-channel="2"]')!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
    expect(host.querySelector(".io-help-head")?.textContent).toContain("CH3");
    escape();
    expect(host.querySelector(".io-help")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    escape();
    expect(onClose).toHaveBeenCalled();
    [...host.querySelectorAll("button")].find((b) => b.textContent === "Apply")!.click();
    expect(onApply).toHaveBeenCalledWith({ dirs: ["input", "input", "input"], pulls: ["down", "up", "none"], differential: [false] });
  });
});
