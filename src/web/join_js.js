// node join_js.js LOADER OUT PART...: writes OUT/kaflo-player.js and
// OUT/kaflo-player.mjs, the module's loader (LOADER, emcc's) and the
// page's parts in one function's scope, so that nothing of theirs is seen
// by the page. The script finds its wasm beside itself, from the script
// element that loads it; the module from its import.meta.url, and exports
// the element's class. Run by the build (CMakeLists.txt), which minifies
// them.
'use strict';
const fs = require('fs');
const path = require('path');

const [loaderFile, site, ...partFiles] = process.argv.slice(2);
// The loader without its CommonJS and AMD exports: KafloModule stays ours.
const loader = fs.readFileSync(loaderFile, 'utf8').replace(/\nif \(typeof exports === 'object'[^]*$/, '\n');
const parts = partFiles.map((f) => fs.readFileSync(f, 'utf8')).join('\n');

fs.writeFileSync(path.join(site, 'kaflo-player.js'), `(() => {
const scriptUrl = (document.currentScript ||
  document.querySelector('script[src*="kaflo-player"]') || location).src || location.href;
${loader}
(() => {
'use strict';
${parts}
})();
})();
`);
// A bundle of another format than a module has no import.meta.
fs.writeFileSync(path.join(site, 'kaflo-player.mjs'), `const scriptUrl = import.meta.url ||
  (document.currentScript || location).src || location.href;
const KafloPlayer = (() => {
${loader}
return (() => {
${parts}
return KafloPlayer;
})();
})();
export { KafloPlayer };
export default KafloPlayer;
`);
