// Serves a folder on localhost with the headers the page needs for shared memory (cross-origin
// isolation): node platform/web/serve.mjs FOLDER [PORT]. Prints the address; PORT 0 takes a free one.
// Only files inside FOLDER are served, only by GET and HEAD. serve(..., {isolate: false}) leaves the
// headers out, as a host that was not told about them would (the page's own test of that message).
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, resolve, sep } from 'node:path';

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
                '.wasm': 'application/wasm', '.png': 'image/png', '.ico': 'image/x-icon' };

export function serve(folder, port = 0, { host = '127.0.0.1', isolate = true } = {}) {
  const root = resolve(folder);
  const server = createServer(async (request, response) => {
    const headers = isolate ? { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp',
                                'Cross-Origin-Resource-Policy': 'same-origin', 'Cache-Control': 'no-cache' }
                            : { 'Cache-Control': 'no-cache' };
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, headers).end();
      return;
    }
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      response.writeHead(400, headers).end();
      return;
    }
    let file = resolve(join(root, path));
    if (file !== root && !file.startsWith(root + sep)) {
      response.writeHead(403, headers).end();
      return;
    }
    try {
      if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
      const body = await readFile(file);
      headers['Content-Type'] = types[extname(file)] || 'application/octet-stream';
      response.writeHead(200, headers).end(request.method === 'HEAD' ? undefined : body);
    } catch {
      response.writeHead(404, headers).end();
    }
  });
  return new Promise((done, failed) => {
    server.once('error', failed);
    server.listen(port, host, () => done(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const folder = process.argv[2];
  if (!folder) {
    console.error('usage: node serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  const server = await serve(folder, Number(process.argv[3] ?? 8027));
  console.log(`serving ${folder} at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
}
