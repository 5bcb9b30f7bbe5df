// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { composeImage, copyImage, fitText, imageFileName, saveImage, type ExportInput } from "./imageExport";
import { NAME_FONT, SHORT_FONT } from "./headerColumnWidth";

type Call = { op: string; args: unknown[]; font?: string; fill?: unknown; align?: string; m: number[] };

/** A 2D context that records what is drawn, with the transform in force; text is 6 pixels a character. */
function fakeContext() {
  const calls: Call[] = [];
  let m = [1, 0, 0, 1, 0, 0];
  const ctx = {
    fillStyle: "" as unknown,
    strokeStyle: "" as unknown,
    lineWidth: 1,
    font: "",
    textAlign: "start",
    textBaseline: "alphabetic",
    measureText: (t: string) => ({ width: t.length * 6 }),
    setTransform: (...a: number[]) => (m = a),
    save() {},
    restore() {},
  } as Record<string, unknown>;
  for (const op of ["fillRect", "fillText", "drawImage", "beginPath", "moveTo", "lineTo", "stroke", "rect", "clip"])
    ctx[op] = (...args: unknown[]) => calls.push({ op, args, font: ctx.font as string, fill: ctx.fillStyle, align: ctx.textAlign as string, m: [...m] });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, calls };
}

const colours = { bgVoid: "#000001", bg1: "#000002", border: "#000003", text: "#000004", textDim: "#000005", separator: "rgba(255, 255, 255, 0.04)" };
const traces = { id: "traces" } as unknown as CanvasImageSource;

function input(over: Partial<ExportInput> = {}): ExportInput {
  return {
    headerW: 120,
    dpr: 2,
    rowsBottom: 300,
    rows: [
      { top: 34, h: 40, color: "#ff0000", short: "CH1", long: "Channel 1" },
      { top: 74, h: 40, color: "#00ff00", short: "CH2", long: "A rather long name that cannot fit" },
      // Scrolled above the rows area: not painted.
      { top: -20, h: 40, color: "#0000ff", short: "CH3", long: "Gone" },
    ],
    colours,
    traces,
    overlay: { width: 1000, height: 640 } as ExportInput["overlay"],
    ...over,
  };
}

describe("waveform image", () => {
  it("lays the header beside the canvases, in device pixels", () => {
    const { ctx, calls } = fakeContext();
    composeImage(ctx, input());
    expect(calls[0]).toMatchObject({ op: "fillRect", args: [0, 0, 1240, 640], fill: colours.bgVoid, m: [1, 0, 0, 1, 0, 0] });
    const images = calls.filter((c) => c.op === "drawImage");
    expect(images.map((c) => c.args)).toEqual([
      [traces, 240, 68],
      [expect.objectContaining({ width: 1000 }), 240, 0],
    ]);
    expect(images.every((c) => c.m[0] === 1)).toBe(true);
    // The header is painted in CSS pixels under a dpr scale.
    expect(calls.find((c) => c.op === "fillRect" && c.fill === colours.bg1)).toMatchObject({ args: [0, 0, 120, 320], m: [2, 0, 0, 2, 0, 0] });
    const texts = calls.filter((c) => c.op === "fillText");
    expect(texts.map((c) => [c.args[0], c.args[1], c.args[2], c.font, c.fill, c.align])).toEqual([
      // Painted bottom up: pinned rows, listed first, end up on top.
      ["CH2", 115, 94, SHORT_FONT, colours.textDim, "right"],
      // 120 - 5 - 18 - 5 - 23 = 69 pixels: 10 characters and the ellipsis.
      ["A rather l…", 23, 94, NAME_FONT, colours.text, "left"],
      ["CH1", 115, 54, SHORT_FONT, colours.textDim, "right"],
      ["Channel 1", 23, 54, NAME_FONT, colours.text, "left"],
    ]);
    const squares = calls.filter((c) => c.op === "fillRect" && (c.fill === "#ff0000" || c.fill === "#00ff00"));
    expect(squares.map((c) => c.args)).toEqual([
      [8, 89, 10, 10],
      [8, 49, 10, 10],
    ]);
    // Separators under each row, the border at the right and under the ruler.
    const strokes = calls.filter((c) => c.op === "moveTo").map((c, i) => [...c.args, ...calls.filter((d) => d.op === "lineTo")[i].args]);
    expect(strokes).toEqual([
      [0, 113.5, 120, 113.5],
      [0, 73.5, 120, 73.5],
      [119.5, 0, 119.5, 320],
      [0, 33.5, 120, 33.5],
    ]);
  });

  it("without a header keeps only the canvases", () => {
    const { ctx, calls } = fakeContext();
    composeImage(ctx, input({ headerW: 0, dpr: 1 }));
    expect(calls.map((c) => c.op)).toEqual(["fillRect", "drawImage", "drawImage"]);
    expect(calls[0].args).toEqual([0, 0, 1000, 640]);
    expect(calls[1].args).toEqual([traces, 0, 34]);
  });

  it.each([
    ["fits", "Channel 1", 60, "Channel 1"],
    ["cut with an ellipsis", "Channel 10", 59, "Channel…"],
    ["nothing fits", "Channel 1", 6, ""],
  ])("shortens a long label: %s", (_, text, max, want) => {
    expect(fitText({ measureText: (t: string) => ({ width: t.length * 6 }) as TextMetrics }, text, max)).toBe(want);
  });

  it("names the file after the current time", () => {
    expect(imageFileName(new Date(Date.UTC(2026, 11, 17, 9, 5, 7, 42)))).toBe("quarvel-waveform-2026-12-17T09-05-07-042Z.png");
  });
});

describe("saving the image in the desktop program", () => {
  afterEach(() => {
    delete (window as { __QUARVEL__?: unknown }).__QUARVEL__;
    vi.restoreAllMocks();
  });
  function install(answer: (cmd: string) => unknown) {
    const calls: [string, unknown][] = [];
    const invoke = async (cmd: string, args?: unknown) => {
      calls.push([cmd, args ?? null]);
      const v = answer(cmd);
      if (v instanceof Error) throw v;
      return v;
    };
    const listen = async () => () => {};
    Object.defineProperty(window, "__QUARVEL__", {
      value: { invoke, listen, once: listen, emit: async () => null, emitTo: async () => null, label: "main" },
      configurable: true,
    });
    return calls;
  }
  // jsdom's Blob cannot be read back: a blob-like with the PNG signature's first bytes.
  const png = () => Promise.resolve({ type: "image/png", arrayBuffer: async () => new Uint8Array([137, 80, 78, 71]).buffer } as Blob);
  const when = new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6));

  it("asks where through the save dialog and writes the PNG's bytes there", async () => {
    const calls = install((cmd) => (cmd === "plugin:dialog|save" ? "/home/u/w.png" : null));
    await saveImage(png(), when);
    expect(calls).toEqual([
      ["plugin:dialog|save", { defaultPath: "quarvel-waveform-2026-01-02T03-04-05-006Z.png", filters: [{ name: "PNG image", extensions: ["png"] }] }],
      ["plugin:fs|write_file", { path: "/home/u/w.png", data: [137, 80, 78, 71] }],
    ]);
  });

  it("writes nothing when the dialog is cancelled, and reports a failed write", async () => {
    const cancelled = install(() => null);
    await saveImage(png(), when);
    expect(cancelled.map((c) => c[0])).toEqual(["plugin:dialog|save"]);

    install((cmd) => (cmd === "plugin:dialog|save" ? "/ro/w.png" : new Error("cannot write /ro/w.png")));
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    await saveImage(png(), when);
    expect(log).toHaveBeenCalledWith("could not save the image:", expect.any(Error));
    expect(alert).toHaveBeenCalledWith("Could not save the image: cannot write /ro/w.png");
  });

  it("says so when the clipboard refuses the image", async () => {
    const write = vi.fn(async () => {
      throw new DOMException("Document is not focused.", "NotAllowedError");
    });
    Object.defineProperty(navigator, "clipboard", { value: { write }, configurable: true });
    (globalThis as { ClipboardItem?: unknown }).ClipboardItem ??= class {
      constructor(readonly items: Record<string, unknown>) {}
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    await copyImage(png());
    expect(write).toHaveBeenCalledTimes(1);
    expect(alert).toHaveBeenCalledWith("Could not copy the image: Document is not focused.");
  });
});
