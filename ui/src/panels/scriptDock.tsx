// The script cards in dock order, for a tab whose dock has no slots for them yet.
import { Show } from "solid-js";
import { useWorkspace } from "../stores/context";
import { BuildersCard } from "./builders/BuildersCard";
import { PatternCard } from "./pattern/PatternCard";
import { ProtocolsCard } from "./protocols/ProtocolsCard";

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
