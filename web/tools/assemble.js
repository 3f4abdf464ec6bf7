// Assembles the page's folder from the sources in web/ and the WebAssembly
// build (run by the build, see cmake/WebEdition.cmake):
//
//   unveq-worker.js  one function, unveqWorkerSource, holding Emscripten's
//                    glue, the module itself as base64, names.js and worker.js. The page
//                    starts its worker from that function's text, which works
//                    from a file:// page too, where a browser loads neither a
//                    worker's script nor a .wasm file from beside the page.
//   licences/        the licences of what the folder holds.
//   the page's own files, copied as they are.
'use strict';
const fs = require('fs');
const path = require('path');

function argument(name) {
    const index = process.argv.indexOf('--' + name);
    if (index < 0 || index + 1 >= process.argv.length)
        throw new Error('missing --' + name);
    return process.argv[index + 1];
}

const gluePath = argument('glue');
const source = argument('source');
const output = argument('output');
const version = argument('version');

fs.mkdirSync(path.join(output, 'licences'), { recursive: true });

const glue = fs.readFileSync(gluePath, 'utf8');
const wasm = fs.readFileSync(gluePath.replace(/\.js$/, '.wasm'));
// The worker shows names as the page does: names.js goes before it.
const worker = fs.readFileSync(path.join(source, 'names.js'), 'utf8') + '\n' +
               fs.readFileSync(path.join(source, 'worker.js'), 'utf8');
fs.writeFileSync(path.join(output, 'unveq-worker.js'),
    '// Generated from worker.js and the WebAssembly build; see tools/assemble.js.\n' +
    'function unveqWorkerSource() {\n' + glue + '\n' +
    'var unveqWasmBase64 = "' + wasm.toString('base64') + '";\n' +
    worker + '\n}\n');

fs.copyFileSync(argument('license'), path.join(output, 'licences', 'unveq.txt'));
fs.copyFileSync(argument('zlib-readme'), path.join(output, 'licences', 'zlib.txt'));

for (const file of ['index.html', 'page.js', 'names.js', 'sinks.js', 'tree.js', 'virtual_list.js', 'explorer.js',
                    'bc7.js', 'previews.js', 'zip_stream.js', 'style.css', 'service-worker.js', 'manifest.webmanifest', 'icon.svg']) {
    let text = fs.readFileSync(path.join(source, file), 'utf8');
    text = text.split('@UNVEQ_VERSION@').join(version);
    fs.writeFileSync(path.join(output, file), text);
}
