// @vitest-environment jsdom
// The restore, crash, quit, job and confirmation dialogs as a user drives them: buttons, Escape and what each sends.
import { describe, expect, it } from "vitest";
import { createSignal } from "solid-js";
import { button, escape, mount, settle } from "../testing/mount";
import { RestoreDialog } from "./RestoreDialog";
import { CrashDialog } from "./CrashDialog";
import { QuitDialog } from "./QuitDialog";
import { FirmwareOfferDialog, ExportDialog } from "./JobDialogs";
import { ConfirmDialog, ServerDownDialog } from "../shell/dialogs";
import type { WorkspaceRow } from "./workspaceRows";
import type { ControlConnection } from "../control/control";
import type { WorkspaceView } from "../viewmodel/workspaceView";

const row = (id: number, name: string, extra: Partial<WorkspaceRow> = {}): WorkspaceRow => ({
  id,
  device: "demo-egret",
  name,
  state: "idle",
  lastSample: 0,
  sampleRate: 0,
  decoders: 0,
  clients: 0,
  capturing: false,
  ...extra,
});

describe("restore dialog", () => {
  it("warns about captures and other clients, arms one row at a time, closes on the server and disables OK with nothing ticked", () => {
    const closed: number[] = [];
    const opened: number[][] = [];
    let done = 0;
    const host = mount(() => (
      <RestoreDialog
        rows={[row(1, "A", { capturing: true }), row(2, "B", { clients: 1 }), row(3, "C")]}
        onOpen={(rs) => opened.push(rs.map((r) => r.id))}
        onCloseOnServer={(id) => closed.push(id)}
        onDone={() => done++}
      />
    ));
    const warning = () => host.querySelector(".hint-warn")?.textContent;
    expect(warning()).toBe(
      "A capture is still running: leaving it unchecked does not stop it. One workspace is driven by another client: reopening joins it, closing it ends their session too.",
    );
    expect(button(host, "Open all")).toBeTruthy();
    const closers = () => [...host.querySelectorAll<HTMLButtonElement>(".restore-item .icon-btn")];
    closers()[0].click();
    closers()[1].click();
    expect([...host.querySelectorAll(".restore-item.armed .restore-name")].map((e) => e.textContent)).toEqual(["B"]);
    expect(warning()).toBe("Closing B frees its device and loses its captured data, and the client attached to it is cut off.");
    closers()[1].click();
    expect(closed).toEqual([2]);
    expect([...host.querySelectorAll(".restore-name")].map((e) => e.textContent)).toEqual(["A", "C"]);
    // Escape disarms first, then closes.
    closers()[0].click();
    escape();
    expect(host.querySelector(".restore-item.armed")).toBeNull();
    expect(done).toBe(0);
    for (const box of host.querySelectorAll<HTMLInputElement>(".restore-item input")) box.click();
    expect(button(host, "Open selected (0)")?.disabled).toBe(true);
    host.querySelector<HTMLInputElement>(".restore-item input")!.click();
    button(host, "Open selected (1)")!.click();
    expect(opened).toEqual([[1]]);
    expect(done).toBe(1);
    escape();
    expect(done).toBe(2);
  });

  it("stays open in headless mode when its last row is closed, with the text for no rows", () => {
    let done = 0;
    const host = mount(() => <RestoreDialog mode="headless" rows={[row(4, "D")]} onOpen={() => {}} onCloseOnServer={() => {}} onDone={() => done++} />);
    const x = host.querySelector<HTMLButtonElement>(".restore-item .icon-btn")!;
    x.click();
    x.click();
    expect(done).toBe(0);
    expect(host.textContent).toContain("The Quarvel server runs no headless workspace");
    expect(button(host, /^Open/)).toBeUndefined();
    expect(button(host, "Close")).toBeTruthy();
  });
});

describe("crash dialog", () => {
  it("says a report that did not come, with nothing to copy or send", async () => {
    const control = {
      fetchReport: () => Promise.resolve({ error: "the server did not answer" }),
      sendReport: () => Promise.resolve(""),
      acknowledgeCrashes: () => {},
      crash: () => ({ crashes: [{}], log_dir: "/d/logs", can_send_report: true }),
    } as unknown as ControlConnection;
    const host = mount(() => <CrashDialog control={control} onDone={() => {}} />);
    await settle();
    expect(host.querySelector<HTMLTextAreaElement>("textarea")!.value).toBe("");
    expect(host.querySelector(".hint-warn")?.textContent).toBe("The log could not be read: the server did not answer");
    expect(button(host, "Send crash log to Morvane")!.disabled).toBe(true);
    expect(button(host, "Copy to clipboard")!.disabled).toBe(true);
  });

  it("keeps the dialog on a failed sending and lets a second try succeed", async () => {
    const sends = ["the server did not answer", ""];
    let acks = 0;
    let done = 0;
    let release: (() => void) | null = null;
    const control = {
      fetchReport: () => Promise.resolve({ text: "[server]" }),
      sendReport: () => new Promise<string>((r) => (release = () => r(sends.shift()!))),
      acknowledgeCrashes: () => acks++,
      crash: () => ({ crashes: [{}], log_dir: "/d/logs", can_send_report: true }),
    } as unknown as ControlConnection;
    const host = mount(() => <CrashDialog control={control} onDone={() => done++} />);
    await settle();
    expect(host.querySelector<HTMLTextAreaElement>("textarea")!.value).toBe("[server]");
    const send = () => button(host, /Send crash log to Morvane|Sending…/)!;
    send().click();
    expect(send().textContent).toBe("Sending…");
    expect(send().disabled && button(host, "Dismiss")!.disabled).toBe(true);
    escape();
    expect(done).toBe(0);
    release!();
    await settle();
    expect(host.querySelector(".hint-warn")?.textContent).toBe("The log could not be sent: the server did not answer");
    expect(send().disabled).toBe(false);
    expect(acks).toBe(0);
    send().click();
    release!();
    await settle();
    expect(host.textContent).toContain("Sent, thank you.");
    expect(send().disabled).toBe(true);
    expect([acks, done]).toEqual([1, 0]);
    escape();
    expect([acks, done]).toEqual([2, 1]);
  });

  it("without a report address offers no sending and says where the crash record was kept", async () => {
    let acks = 0;
    const control = {
      fetchReport: () => Promise.resolve({ text: "[server]" }),
      sendReport: () => Promise.resolve("this build has no address to send a report to"),
      acknowledgeCrashes: () => acks++,
      crash: () => ({ crashes: [{}], log_dir: "/d/logs", can_send_report: false }),
    } as unknown as ControlConnection;
    const host = mount(() => <CrashDialog control={control} onDone={() => {}} />);
    await settle();
    expect(button(host, /Send/)).toBeUndefined();
    expect(host.textContent).not.toContain("Sending us the log");
    expect(host.textContent).toContain(
      "This build has no address to send crash reports to, so nothing leaves this computer. The crash record was kept in /d/logs; copy the log to pass it on.",
    );
    expect(button(host, "Copy to clipboard")!.disabled).toBe(false);
    button(host, "Dismiss")!.click();
    expect(acks).toBe(1);
  });
});

describe("quit dialog", () => {
  it("ticks and disables every row while the server is to stop, and answers what is ticked", () => {
    const answers: unknown[] = [];
    const rows = [0, 1, 2].map((id) => ({ id, name: `W${id}`, capturing: id === 1, summary: "no data", openHere: true }));
    const host = mount(() => <QuitDialog rows={rows} place="the Quarvel server at ws://lab:4911" onAnswer={(a) => answers.push(a)} />);
    const boxes = () => [...host.querySelectorAll<HTMLInputElement>(".quit-row input")];
    boxes()[1].click();
    expect(host.querySelector(".hint-warn")?.textContent).toBe(
      "That workspace loses its captured data, and their running capture is aborted. The other 2 keep running.",
    );
    host.querySelector<HTMLInputElement>(".quit-stop-server input")!.click();
    expect(boxes().every((b) => b.checked && b.disabled)).toBe(true);
    button(host, "Stop the server and quit")!.click();
    escape();
    expect(answers).toEqual([{ ticked: [], stopServer: true }, null]);
  });
});

describe("job dialogs", () => {
  function fakeView(offer: Record<string, unknown> | null, exportState: unknown = null) {
    const [o, setO] = createSignal(offer);
    const [e, setE] = createSignal(exportState);
    const calls: string[] = [];
    const view = {
      name: "Egret 1",
      conn: {
        device: {
          firmwareOffer: o,
          dismissFirmwareOffer: () => (calls.push("dismiss"), setO(null)),
          updateFirmware: (force: boolean) => (calls.push(`update ${force}`), setO(null)),
        },
        files: {
          exportState: e,
          dismissExport: () => (calls.push("ok"), setE(null)),
          cancelIo: () => calls.push("cancel"),
        },
      },
    } as unknown as WorkspaceView;
    return { view, calls };
  }
  const offer = {
    state: "update_available",
    images: [
      { label: "FPGA", up_to_date: false },
      { label: "MCU", up_to_date: true },
    ],
  };

  it("warns on the first Later or Escape and dismisses the firmware offer on the second", () => {
    const { view, calls } = fakeView(offer);
    const host = mount(() => <FirmwareOfferDialog view={view} />);
    expect([...host.querySelectorAll("li")].map((l) => l.textContent)).toEqual(["FPGA"]);
    escape();
    expect(host.textContent).toContain("Keeping this firmware can cause unpredictable behaviour. Updating is strongly recommended.");
    expect(button(host, "Continue without updating")?.classList.contains("danger")).toBe(true);
    escape();
    expect(calls).toEqual(["dismiss"]);
    expect(host.querySelector(".modal-backdrop")).toBeNull();
  });

  it("still starts the update after Later", () => {
    const { view, calls } = fakeView(offer);
    const host = mount(() => <FirmwareOfferDialog view={view} />);
    button(host, "Later")!.click();
    button(host, "Update now")!.click();
    expect(calls).toEqual(["update false"]);
  });

  it("shows a cancelled export without an error text, and Escape acts as OK only once it stopped running", () => {
    const { view, calls } = fakeView(null, { phase: "error", done: 3, total: 0, path: "/x.csv", error: "cancelled" });
    const host = mount(() => <ExportDialog view={view} />);
    expect(host.querySelector(".settings-head span")?.textContent).toBe("Export cancelled");
    expect(host.querySelector(".hint-warn")).toBeNull();
    escape();
    expect(calls).toEqual(["ok"]);
  });
});

describe("confirmation with three answers", () => {
  it("answers its two buttons apart, cancels on Escape and on ✕, and keeps the message's line breaks", () => {
    const answers: string[] = [];
    const host = mount(() => (
      <ConfirmDialog title="Overwrite?" message={"a.quarv\nis old"} confirm="Overwrite" cancel="Save a copy..." danger onAnswer={(a) => answers.push(a)} />
    ));
    expect(host.querySelector(".settings-head span")?.textContent).toBe("Overwrite?");
    expect(host.querySelector(".settings-body p")?.textContent).toBe("a.quarv\nis old");
    expect(button(host, "Overwrite")?.classList.contains("danger")).toBe(true);
    expect(document.activeElement).toBe(button(host, "Save a copy..."));
    button(host, "Save a copy...")!.click();
    button(host, "Overwrite")!.click();
    escape();
    host.querySelector<HTMLButtonElement>('.settings-head button[title="Close"]')!.click();
    expect(answers).toEqual(["other", "confirm", "cancel", "cancel"]);
  });
});

describe("server-down dialog", () => {
  const ways = { onSettings: () => {}, onRetry: () => {}, retrying: false, onChangePort: () => {} };
  it.each([
    ["port_taken", /Port 4911 is already taken by another application on this computer/, true],
    ["frozen", /stopped answering, and so did each of the three started after it: Quarvel stopped each one and has stopped trying\./, false],
  ])("with %s says what happened, and offers another port only for a taken one", (blocked, text, changePort) => {
    const host = mount(() => <ServerDownDialog blocked={blocked} {...ways} />);
    expect(host.textContent).toMatch(text);
    expect(host.textContent).not.toMatch(/likely holding/);
    expect(!!button(host, "Change the port")).toBe(changePort);
    expect(button(host, "Retry")).toBeTruthy();
  });
});
