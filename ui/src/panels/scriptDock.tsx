// The script cards in dock order, for a tab whose dock has no slots for them yet.
import { Show } from "solid-js";
import { useWorkspace } from "../stores/context";
import { BuildersCard } from "./builders/BuildersCard";
import { PatternCard } from "./pattern/PatternCard";
import { ProtocolsCard } from "./protocols/ProtocolsCard";
import { registerPanel } from "../shell/panels";

export function ScriptCards() {
  const view = useWorkspace();
  const caps = () => view.conn.capabilities();
  return (
    <>
      <ProtocolsCard />
      <Show when={caps().pattern_generator}>
        <PatternCard />
      </Show>
      <Show when={caps().signal_generator}>
        <BuildersCard />
      </Show>
    </>
  );
}

/** The script cards in the frame's dock slots; each draws its own card frame. */
export function registerScriptCards(): void {
  registerPanel({ key: "protocols", title: "Protocols", ownFrame: true, render: () => <ProtocolsCard /> }, "card");
  registerPanel({ key: "pattern", title: "Pattern Generator", ownFrame: true, render: () => <PatternCard /> }, "card");
  registerPanel({ key: "builders", title: "Signal builders", ownFrame: true, render: () => <BuildersCard /> }, "card");
}
