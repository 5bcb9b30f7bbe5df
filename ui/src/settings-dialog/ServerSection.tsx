// The Server section: this computer's port, the remote servers and the current connection.
import { For, Show, createSignal, onMount } from "solid-js";
import { Check, Hint, Text, Title } from "./controls";
import type { SectionContext } from "./context";
import { clampedNumber, isHost, isPort } from "./numbers";
import { commitStaged } from "./staged";
import { addressText, isCurrentTarget, isRemote, setServerTarget, wsUrl } from "../link/target";
import { probeServers } from "../link/probe";
import { keepConnectionSecret, pastedSecret, secretKept } from "../link/secret";
import { newId, type RemoteServer } from "../settings/settings";
import { inDesktop } from "../host";

type Reach = "checking" | "answers" | "none";

export function ServerSection(p: { ctx: SectionContext; beforeSwitch: () => void }) {
  const s = p.ctx.s;
  const t = p.ctx.target;
  const remote = isRemote(t);
  const srv = p.ctx.server;
  const [reach, setReach] = createSignal<Record<string, Reach>>({});
  const [editing, setEditing] = createSignal<RemoteServer | null>(null);
  const probe = (e: RemoteServer) => {
    setReach((r) => ({ ...r, [e.id]: "checking" }));
    void probeServers([e]).then((ok) => setReach((r) => ({ ...r, [e.id]: ok.length ? "answers" : "none" })));
  };
  onMount(() => {
    srv.refresh();
    s.remoteServers.get().forEach(probe);
  });
  const port = () => s.localServerPort.get();
  const differs = () => port() !== t.port;
  const canApply = () => isPort(port()) && (remote || differs());
  const switchTo = (host: string, p2: number) => {
    commitStaged();
    p.beforeSwitch();
    void setServerTarget(host, p2);
  };
  const hint = () => {
    if (remote) return null;
    // A page in a browser only connects: nothing here starts or moves a server.
    if (!inDesktop())
      return differs()
        ? `This page connects to the server on port ${port()} instead; nothing here starts a server there. Applying reloads the page.`
        : "The port of the Quarvel server on this computer that this page connects to. Change it when the server listens on another one.";
    if (differs() && srv.blocked())
      return `Port ${t.port} is taken by another program, which nothing here can stop. Quarvel starts its server on the new port instead. Applying reloads the client.`;
    if (differs() && srv.owned())
      return "The server on this computer is restarted on the new port: Quarvel started it, and its workspaces go with it. Applying reloads the client.";
    if (differs())
      return `A server Quarvel did not start is listening on port ${t.port}; it keeps running, and Quarvel starts its own on the new port. Applying reloads the client.`;
    return "The server Quarvel starts on this computer listens on this port, for this computer only. Change it when another program already uses it.";
  };
  const saveEntry = (e: RemoteServer) => {
    const host = e.host.trim();
    const entry = { ...e, host, name: e.name.trim() || host };
    const list = s.remoteServers.get();
    s.remoteServers.set(list.some((x) => x.id === e.id) ? list.map((x) => (x.id === e.id ? entry : x)) : [...list, entry]);
    setEditing(null);
    probe(entry);
  };
  return (
    <>
      <Title>This computer</Title>
      <div class="set-row" data-set="server.localPort">
        <Text
          label="Port"
          type="number"
          min={1}
          max={65535}
          cls="set-local-port"
          placeholder="4911"
          value={port() ? String(port()) : ""}
          onInput={(text) => s.localServerPort.set(Math.trunc(clampedNumber(text, 0, 65535, 0)))}
        />
      </div>
      <Hint>
        {hint() ?? (
          <>
            Applying reloads the client. The workspaces stay on their server: what is not attached again is found under <i>File ▸ Open headless workspace</i>.
          </>
        )}
      </Hint>
      <button class="ghost-btn set-apply-port" disabled={!canApply()} onClick={() => switchTo("", port())}>
        {remote ? "Use the server on this computer…" : "Apply the new port…"}
      </button>
      <Title>Remote servers</Title>
      <div class="set-row" data-set="server.remote">
        <For
          each={s.remoteServers.get()}
          fallback={
            <Hint>
              No remote server yet. A Quarvel server on another computer answers only when started there with <code>--listen 0.0.0.0</code>.
            </Hint>
          }
        >
          {(e) => {
            const current = () => remote && isCurrentTarget(t, e);
            const r = () => reach()[e.id] ?? "checking";
            return (
              <div class="server-item" classList={{ current: current() }}>
                <span class="server-name">
                  {e.name}
                  <Show when={current()}>
                    <span class="tag">connected</span>
                  </Show>
                </span>
                <span class="server-addr">{addressText(e)}</span>
                <span class={"server-reach reach-" + r()}>{r() === "checking" ? "checking…" : r() === "answers" ? "answers" : "no answer"}</span>
                <button class="ghost-btn" disabled={current()} onClick={() => switchTo(e.host, e.port)}>
                  Connect…
                </button>
                <button class="ghost-btn" onClick={() => setEditing({ ...e })}>
                  Edit
                </button>
                <button
                  class="icon-btn"
                  title="Remove from the list"
                  onClick={() => {
                    if (editing()?.id === e.id) setEditing(null);
                    s.remoteServers.set(s.remoteServers.get().filter((x) => x.id !== e.id));
                  }}
                >
                  ×
                </button>
              </div>
            );
          }}
        </For>
        <Show
          when={editing()}
          keyed
          fallback={
            <button class="ghost-btn set-add-server" onClick={() => setEditing({ id: newId(), name: "", host: "", port: 4911 })}>
              Add server configuration…
            </button>
          }
        >
          {(start) => (
            <ServerEditor start={start} isNew={!s.remoteServers.get().some((x) => x.id === start.id)} onSave={saveEntry} onCancel={() => setEditing(null)} />
          )}
        </Show>
        <Show when={s.remoteServers.get().length > 0}>
          <Hint>
            {"Connecting reloads the client, and the workspaces stay on their server. " +
              (!remote && srv.owned() ? "The server on this computer is stopped first: Quarvel started it, and nothing would be watching it." : "")}
          </Hint>
        </Show>
      </div>
      <Check
        id="server.startup"
        label="At start-up, look for these servers and offer one that answers"
        checked={s.pickServerAtStartup.get()}
        onChange={s.pickServerAtStartup.set}
      />
      {/* The desktop program hands its page the secret of the server it runs. */}
      <Show when={remote || !inDesktop()}>
        <SecretField
          beforeApply={() => {
            commitStaged();
            p.beforeSwitch();
          }}
        />
      </Show>
      <Title>Current connection</Title>
      <Hint>
        {srv.serverUp() === false && srv.refusesPage()
          ? `Something answers at ${addressText(t)}, but it refuses this page: its origin, ${location.origin}, is not one the server allows.`
          : srv.serverUp() === false
            ? `No server answers at ${wsUrl(t)}.`
            : srv.refused()
              ? `The Quarvel server at ${addressText(t)} refused this page: it did not present the server's connection secret.`
              : remote
                ? `Connected to the Quarvel server at ${addressText(t)}. Nothing here starts or stops it, and no server runs on this computer while the client points elsewhere.`
                : `Connected to the Quarvel server on this computer (${addressText(t)}). ` +
                  (srv.owned()
                    ? "Quarvel started it, so closing the client stops it."
                    : inDesktop()
                      ? "It was already running when Quarvel started, so closing the client leaves it and its workspaces alone."
                      : "This page did not start it, so closing the page leaves it and its workspaces alone.")}
      </Hint>
    </>
  );
}

/** The connection secret pasted from the server's file; kept, never shown, and presented from the
 * reload on. */
function SecretField(p: { beforeApply: () => void }) {
  const [typed, setTyped] = createSignal("");
  const ok = () => pastedSecret(typed()) !== null;
  return (
    <>
      <Title>Connection secret</Title>
      <div class="set-row" data-set="server.secret">
        <Text
          label="Secret"
          type="password"
          cls="set-server-secret"
          value={typed()}
          placeholder={secretKept() ? "kept by this page" : "64 hex digits"}
          onInput={setTyped}
        />
      </div>
      <Hint>
        The server keeps it in the file <code>connection-secret</code> in its data folder, and refuses a page that does not present it. Paste the file's content
        here: the page keeps it in its settings, presents it only to the server it uses, and never shows it. Applying reloads the page.
      </Hint>
      <button
        class="ghost-btn set-apply-secret"
        disabled={!ok()}
        onClick={() => {
          p.beforeApply();
          if (keepConnectionSecret(typed())) location.reload();
        }}
      >
        Use this secret…
      </button>
    </>
  );
}

function ServerEditor(p: { start: RemoteServer; isNew: boolean; onSave: (e: RemoteServer) => void; onCancel: () => void }) {
  const [e, setE] = createSignal(p.start);
  const ok = () => isHost(e().host) && isPort(e().port);
  return (
    <div class="server-editor">
      <Text label="Name" value={e().name} placeholder="Lab bench" onInput={(name) => setE({ ...e(), name })} />
      <Text label="Address" cls="set-server-host" value={e().host} placeholder="192.168.1.20" onInput={(host) => setE({ ...e(), host })} />
      <Text
        label="Port"
        type="number"
        min={1}
        max={65535}
        placeholder="4911"
        value={e().port ? String(e().port) : ""}
        onInput={(text) => setE({ ...e(), port: Math.trunc(clampedNumber(text, 0, 65535, 0)) })}
      />
      <div class="set-buttons">
        <button class="ghost-btn" onClick={() => p.onCancel()}>
          Cancel
        </button>
        <button class="ok-btn set-save-server" disabled={!ok()} onClick={() => p.onSave(e())}>
          {p.isNew ? "Add" : "Save"}
        </button>
      </div>
    </div>
  );
}
