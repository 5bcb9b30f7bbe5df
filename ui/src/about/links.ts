// The maker's addresses the page links to.
export const WEBSITE = "https://www.quarvel.example/";
export const DOWNLOAD_PAGE = "https://www.quarvel.example/quarvel_software/";
export const SDK_DOCS = "https://www.quarvel.example/kb/quarvel-sdk/quarvel_sdk_home/";
export const SCRIPT_LIBRARY = "https://github.example/morvane/quarvel-scripts";
