// The script cards in the frame's dock slots; the dock draws their card frame.
import { BuildersCard } from "./builders/BuildersCard";
import { PatternCard, PatternMark } from "./pattern/PatternCard";
import { ProtocolsCard } from "./protocols/ProtocolsCard";
import { registerPanel } from "../shell/panels";

export function registerScriptCards(): void {
  registerPanel({ key: "protocols", title: "Protocols", render: () => <ProtocolsCard /> }, "card");
  registerPanel({ key: "pattern", title: "Pattern Generator", mark: () => <PatternMark />, render: () => <PatternCard /> }, "card");
  registerPanel({ key: "builders", title: "Signal builders", render: () => <BuildersCard /> }, "card");
}
