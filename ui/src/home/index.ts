// What the other features use of home/.
export { recentParts } from "./cards";
