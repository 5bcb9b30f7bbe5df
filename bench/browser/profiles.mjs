// Demo device buttons by model id.
export const PROFILES = {
  plover: "Plover (demo)",
  egret: "Egret (demo)",
  heron: "Heron (demo)",
  ospreys: "Osprey-S (demo)",
  ospreym: "Osprey-M (demo)",
};
