// Writes the page's shell, app.js, from its parts in web/app/: one script
// whose parts share one scope, in the order given.
//   node join_app.js OUT PART...
'use strict';
const fs = require('fs');
const path = require('path');

const [out, ...parts] = process.argv.slice(2);
const text = parts.map((part) => fs.readFileSync(part, 'utf8')).join('\n');
const script = '// The intro\'s web shell, joined from web/app/' + parts.map((p) => path.basename(p)).join(', ') +
    ' by web/join_app.js.\n\'use strict\';\n\n(function () {\n' + text + '})();\n';
fs.writeFileSync(out + '.tmp', script);
fs.renameSync(out + '.tmp', out);
