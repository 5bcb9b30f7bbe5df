// The Updates, Workspace, Network and Report sections.
import { Show, createSignal } from "solid-js";
import { Check, Hint, Text, Title, Choice } from "./controls";
import { clampedNumber } from "./numbers";
import type { SectionContext } from "./context";
import { remoteLabel } from "../link/target";
import { isRemote } from "../link/target";
import { openPathWithSystem } from "../host";

export function UpdatesSection(p: { ctx: SectionContext }) {
  const s = p.ctx.s;
  return (
    <>
      <Check id="updates.app" label="Always check for software updates at startup" checked={s.checkAppUpdates.get()} onChange={s.checkAppUpdates.set} />
      <Check
        id="updates.protocol"
        label="Always check for protocol updates at startup"
        checked={s.checkProtocolUpdates.get()}
        onChange={s.checkProtocolUpdates.set}
      />
    </>
  );
}

export function WorkspaceSection(p: { ctx: SectionContext }) {
  const s = p.ctx.s;
  const remote = isRemote(p.ctx.target);
  const dir = () => p.ctx.control.autosave().dir;
  return (
    <>
      <Title>Unsaved changes</Title>
      <Check id="workspace.dirtyOnView" label="Moving the view counts as a change" checked={s.dirtyOnView.get()} onChange={s.dirtyOnView.set} />
      <Title>Autosave</Title>
      <Check id="workspace.autosave" label="Autosave changed workspaces in the background" checked={s.autosaveEnabled.get()} onChange={s.autosaveEnabled.set} />
      <div class="set-row set-pair" data-set="workspace.autosaveLimits">
        <Text
          label="Every (minutes)"
          type="number"
          min={1}
          max={120}
          cls="set-autosave-min"
          value={String(s.autosaveIntervalMin.get())}
          disabled={!s.autosaveEnabled.get()}
          onChange={(t) => s.autosaveIntervalMin.set(clampedNumber(t, 1, 120, 5))}
        />
        <Text
          label="Skip above (MB)"
          type="number"
          min={1}
          max={16384}
          cls="set-autosave-mb"
          value={String(s.autosaveMaxMb.get())}
          disabled={!s.autosaveEnabled.get()}
          onChange={(t) => s.autosaveMaxMb.set(clampedNumber(t, 1, 16384, 512))}
        />
      </div>
      <div class="set-row" data-set="workspace.autosaveFolder">
        <button class="ghost-btn" disabled={!dir() || remote} onClick={() => void openPathWithSystem(dir())}>
          {remoteLabel(p.ctx.target, "Open autosave folder…")}
        </button>
      </div>
    </>
  );
}

const PROXY_MODES = [
  ["direct", "No proxy"],
  ["system", "System settings"],
  ["manual", "Manual"],
] as const;

export function NetworkSection(p: { ctx: SectionContext }) {
  const s = p.ctx.s;
  const [typed, setTyped] = createSignal(false);
  const manual = () => s.proxyMode.get() === "manual";
  const proxy = () => p.ctx.control.proxy();
  return (
    <>
      <Title>Proxy</Title>
      <Choice id="network.proxy" label="Mode" value={s.proxyMode.get() as "direct"} options={PROXY_MODES} onChange={s.proxyMode.set} />
      <div class="set-row set-fields" data-set="network.proxyFields">
        <Text label="Host" cls="set-proxy-host" value={s.proxyHost.get()} placeholder="proxy.example.com" disabled={!manual()} onInput={s.proxyHost.set} />
        <Text
          label="Port"
          type="number"
          min={0}
          max={65535}
          cls="set-proxy-port"
          value={s.proxyPort.get() ? String(s.proxyPort.get()) : ""}
          placeholder="8080"
          disabled={!manual()}
          onInput={(t) => s.proxyPort.set(clampedNumber(t, 0, 65535, 0))}
        />
        <Text label="Username" cls="set-proxy-user" value={s.proxyUser.get()} disabled={!manual()} onInput={s.proxyUser.set} />
        <Text
          label="Password"
          type="password"
          cls="set-proxy-pass"
          value={p.ctx.password()}
          placeholder={!typed() && proxy().has_password ? "kept by the server" : ""}
          disabled={!manual()}
          onInput={(t) => {
            setTyped(true);
            p.ctx.setPassword(t);
          }}
        />
      </div>
      <Title>Current connection</Title>
      <Hint>
        {(proxy().effective ? `Downloads go through ${proxy().effective}.` : "Downloads go straight out, with no proxy.") +
          (proxy().note ? " " + proxy().note : "")}
      </Hint>
    </>
  );
}

export function ReportSection(p: { ctx: SectionContext }) {
  const s = p.ctx.s;
  const c = p.ctx.control;
  const [busy, setBusy] = createSignal<"" | "copy" | "send">("");
  const [result, setResult] = createSignal("");
  const crashes = () => c.crash().crashes as Array<{ when?: string }>;
  const waiting = () => {
    const n = crashes().length;
    const last = crashes()[n - 1]?.when ?? "";
    return (n === 1 ? "One crash is" : `${n} crashes are`) + ` waiting, the last on ${last}.`;
  };
  const copy = async () => {
    setBusy("copy");
    try {
      const r = await c.fetchReport();
      if ("error" in r) return setResult(`The report could not be copied: ${r.error}`);
      try {
        await navigator.clipboard.writeText(r.text);
        setResult("The report is on the clipboard.");
      } catch (err) {
        console.error("could not copy the report:", err);
        setResult("The clipboard refused the report.");
      }
    } finally {
      setBusy("");
    }
  };
  const send = async () => {
    setBusy("send");
    try {
      const r = await c.fetchReport();
      const err = "error" in r ? r.error : await c.sendReport(r.text);
      setResult(err ? `The report could not be sent: ${err}` : "Report sent, thank you.");
    } finally {
      setBusy("");
    }
  };
  return (
    <>
      <Title>After a crash</Title>
      <Check id="report.ask" label="Tell me at the next start-up" checked={s.askCrashReport.get()} onChange={s.askCrashReport.set} />
      <Hint when={crashes().length > 0}>{waiting()}</Hint>
      <Title>Send a report</Title>
      <div class="set-row set-buttons" data-set="report.actions">
        <button class="ghost-btn" disabled={busy() !== ""} onClick={() => void copy()}>
          {busy() === "copy" ? "Copying…" : "Copy to clipboard"}
        </button>
        <button class="ghost-btn" disabled={busy() !== ""} onClick={() => void send()}>
          {busy() === "send" ? "Sending…" : "Send to Morvane"}
        </button>
        <button class="ghost-btn" disabled={!c.crash().log_dir || isRemote(p.ctx.target)} onClick={() => void openPathWithSystem(c.crash().log_dir)}>
          {remoteLabel(p.ctx.target, "Open log folder…")}
        </button>
      </div>
      <Show when={result()}>
        <Hint>{result()}</Hint>
      </Show>
    </>
  );
}
