// The web page in Debian's headless Chromium, as a viewer uses it:
//   node web_e2e.mjs PAGE_FOLDER OUT_FOLDER
// 1. served without the isolation headers, the page says which headers it needs; in a browser
//    without WebGL it says so; where sound is refused it says so and how to watch without it;
// 2. served with them, the dialog shows its lists with their defaults; in fixed-step mode (?step=10)
//    Start runs the show and frames 20, 65 and 120 (2, 6.5 and 12 s) are kept for web_compare.py;
//    Escape ends it: the ended state, status 0;
// 3. in real time with the audio tap (?tap=1) the show plays 13 s of sound, kept as a WAV, and its
//    frame times are taken; Escape ends it.
// Writes OUT/frames/web-K.png-less raw RGBA (web-K.rgba, bottom row first), OUT/tap.wav and OUT/page.json
// (lists, timings); prints one line per check and exits 1 when any failed.
import puppeteer from 'puppeteer-core';
import { serve } from '../serve.mjs';
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

const [folder, out] = process.argv.slice(2);
if (!folder || !out) {
  console.error('usage: node web_e2e.mjs PAGE_FOLDER OUT_FOLDER');
  process.exit(2);
}
mkdirSync(join(out, 'frames'), { recursive: true });

const FPS = 10, GRAB = [20, 65, 120], REAL_TIME_SECONDS = 13;
let failed = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failed++;
}

function chromium() {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {}
    }
  }
  throw new Error('no chromium on PATH (scripts/install-deps.sh installs it)');
}

const profile = mkdtempSync(join(tmpdir(), 'zelk-web-e2e-'));
const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  '--autoplay-policy=no-user-gesture-required', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--disable-quic', `--user-data-dir=${join(profile, 'main')}`];
// Chromium's sandbox refuses to run as root; anyone else keeps it.
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium(), args, headless: true });
const isolated = await serve(folder);
const plain = await serve(folder, 0, { isolate: false });
const base = (server) => `http://127.0.0.1:${server.address().port}/`;
const report = {};

async function open(url) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error' && !/favicon/.test(m.text())) console.log(`console: ${m.text()}`); });
  await page.setViewport({ width: 1024, height: 768 });
  await page.goto(url);
  return page;
}

const state = (page) => page.evaluate(() => window.zelkTest && window.zelkTest.state);
async function waitFor(page, fn, timeout, ...arg) {
  try {
    await page.waitForFunction(fn, { timeout, polling: 100 }, ...arg);
    return true;
  } catch {
    return false;
  }
}

async function lists(page) {
  return page.evaluate(() => Object.fromEntries([...document.querySelectorAll('select[data-id]')].map((s) =>
    [s.dataset.id, { rows: [...s.options].map((o) => o.textContent), selected: s.selectedIndex }])));
}

async function escapeEnds(page, what) {
  await page.keyboard.press('Escape');
  const ended = await waitFor(page, () => window.zelkTest.state === 'ended', 10000);
  const status = await page.evaluate(() => window.zelkTest.status);
  const text = await page.evaluate(() => document.getElementById('zelk-ended').innerText);
  check(ended && status === 0 && /the show has ended/i.test(text), `${what}: Escape ends the show (state ${await state(page)}, status ${status}, "${text.trim()}")`);
  const log = (await page.evaluate(() => window.zelkTest.log)) || '';
  return log.split('\n').filter((line) => /Start-up after the dialog/.test(line));
}

try {
  // 1. Without the headers.
  {
    const page = await open(base(plain));
    await waitFor(page, () => window.zelkTest && window.zelkTest.state === 'error', 15000);
    const message = await page.evaluate(() => document.getElementById('zelk-message').innerText);
    check(/Cross-Origin-Opener-Policy: same-origin/.test(message) && /Cross-Origin-Embedder-Policy: require-corp/.test(message),
          `without isolation headers the page says which it needs: "${message.slice(0, 60)}..."`);
    await page.close();
    const bareProfile = join(profile, 'without-webgl');
    const bareArgs = [...args.filter((a) => !a.startsWith('--user-data-dir=')), `--user-data-dir=${bareProfile}`, '--disable-webgl'];
    const bare = await puppeteer.launch({ executablePath: chromium(), args: bareArgs, headless: true });
    const other = await bare.newPage();
    await other.goto(base(isolated));
    await waitFor(other, () => window.zelkTest && window.zelkTest.state === 'error', 15000);
    const said = await other.evaluate(() => document.getElementById('zelk-message').innerText);
    check(/no WebGL 2/.test(said), `without WebGL the page says so: "${said.slice(0, 60)}..."`);
    await bare.close();
  }

  // A browser that refuses to make an AudioContext: the page says so and how to watch without sound;
  // the show ends as on a sound device that fails.
  {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      window.AudioContext = function () { throw new DOMException('not allowed here', 'NotAllowedError'); };
    });
    await page.goto(base(isolated));
    await waitFor(page, () => window.zelkTest && window.zelkTest.state === 'dialog', 60000);
    await page.click('button[data-id="1003"]');
    await waitFor(page, () => window.zelkTest.state === 'ended', 30000);
    const said = await page.evaluate(() => document.getElementById('zelk-message').innerText);
    const status = await page.evaluate(() => window.zelkTest.status);
    check(/refused to play sound/.test(said) && /"No Sound"/.test(said) && status === 1,
          `sound refused: status ${status}, "${said.replace(/\n/g, ' / ')}"`);
    await page.close();
  }

  // 2. The dialog, then the show in fixed steps.
  {
    const page = await open(`${base(isolated)}?step=${FPS}&grab=${GRAB.join(',')}`);
    const shown = await waitFor(page, () => ['dialog', 'error'].includes(window.zelkTest.state), 60000);
    check(shown && (await state(page)) === 'dialog', 'the setup dialog is shown');
    const l = await lists(page);
    report.lists = l;
    const want = {
      1016: [['OpenGL R1.1 or better'], 0],
      1017: [['Default'], 0],
      1018: [['640 x 480, 32 bpp', '800 x 600, 32 bpp', '1024 x 768, 32 bpp', '1280 x 720, 32 bpp', '1280 x 1024, 32 bpp', '1920 x 1080, 32 bpp'], 0],
      1019: [['No Sound', 'Browser audio output'], 1],
      1020: [['Stereo, 44100Hz, 16bit', 'Stereo, 22050Hz, 16bit', 'Stereo, 22050Hz, 8bit', 'Stereo, 11025Hz, 8bit', 'Mono,   11025Hz, 8bit'], 0],
      1021: [[200, 300, 400, 500, 600, 700, 800, 900, 1000].map((ms) => `${ms} milliseconds`), 0],
    };
    for (const [id, [rows, selected]] of Object.entries(want))
      check(JSON.stringify(l[id]) === JSON.stringify({ rows, selected }), `list ${id}: ${JSON.stringify(l[id])}`);
    await page.click('button[data-id="1003"]');
    const ran = await waitFor(page, (last) => window.zelkTest.framesDrawn > last || window.zelkTest.state !== 'show' && window.zelkTest.state !== 'dialog',
                              180000, GRAB[GRAB.length - 1]);
    check(ran && (await state(page)) === 'show', `fixed-step show drew past frame ${GRAB[GRAB.length - 1]} (${await page.evaluate(() => window.zelkTest.framesDrawn)} frames)`);
    for (const k of GRAB) {
      const f = await page.evaluate((k) => window.zelkTest.frames[k], k);
      check(!!f && f.width === 640 && f.height === 480, `frame ${k} kept at 640x480`);
      if (f) writeFileSync(join(out, 'frames', `web-${k}.rgba`), Buffer.from(f.rgba, 'base64'));
    }
    report.fixedStep = await page.evaluate(() => ({ times: window.zelkTest.times, frameTimes: window.zelkTest.frameTimes.slice(0, 200) }));
    await escapeEnds(page, 'fixed step');
    await page.close();
  }

  // 3. Real time, with the sound tapped.
  {
    const page = await open(`${base(isolated)}?tap=1`);
    await waitFor(page, () => window.zelkTest.state === 'dialog', 60000);
    await page.click('button[data-id="1003"]');
    await waitFor(page, () => window.zelkTest.framesDrawn > 0, 30000);
    await new Promise((done) => setTimeout(done, REAL_TIME_SECONDS * 1000));
    const tap = await page.evaluate(() => {
      const t = window.zelkTest, n = t.tap.reduce((s, b) => s + b.left.length, 0), pcm = new Int16Array(2 * n);
      let at = 0;
      for (const b of t.tap) for (let i = 0; i < b.left.length; i++, at += 2) {
        pcm[at] = Math.max(-32768, Math.min(32767, Math.round(b.left[i] * 32768)));
        pcm[at + 1] = Math.max(-32768, Math.min(32767, Math.round(b.right[i] * 32768)));
      }
      let text = '';
      const bytes = new Uint8Array(pcm.buffer);
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return { rate: t.tapRate, frames: n, firstFrame: t.tap.length ? t.tap[0].frame : -1, pcm: btoa(text) };
    });
    check(tap.rate === 44100 && tap.frames > 44100 * (REAL_TIME_SECONDS - 3), `audio tap: ${tap.frames} frames at ${tap.rate} Hz`);
    const pcm = Buffer.from(tap.pcm, 'base64');
    const header = Buffer.alloc(44);
    header.write('RIFF', 0); header.writeUInt32LE(36 + pcm.length, 4); header.write('WAVEfmt ', 8);
    header.writeUInt32LE(16, 16); header.writeUInt16LE(1, 20); header.writeUInt16LE(2, 22);
    header.writeUInt32LE(tap.rate, 24); header.writeUInt32LE(tap.rate * 4, 28); header.writeUInt16LE(4, 32);
    header.writeUInt16LE(16, 34); header.write('data', 36); header.writeUInt32LE(pcm.length, 40);
    writeFileSync(join(out, 'tap.wav'), Buffer.concat([header, pcm]));
    report.realTime = await page.evaluate(() => ({ times: window.zelkTest.times, frameTimes: window.zelkTest.frameTimes }));
    report.realTime.startup = await escapeEnds(page, 'real time');
    report.realTime.mixing = await page.evaluate(() => window.zelkTest.mixing);
    await page.close();
  }
  // The figures, from what the page recorded (performance.now() on the browser's thread).
  for (const [name, run] of [['fixed step', report.fixedStep], ['real time', report.realTime]]) {
    const t = run.times, f = run.frameTimes, gaps = f.slice(1).map((x, i) => x - f[i]).sort((a, b) => a - b);
    console.log(`figure (${name}): dialog ${Math.round(t.dialog)} ms after the page's start, first frame ` +
                `${Math.round(t.firstFrame - t.start)} ms after Start, median frame ${gaps[gaps.length >> 1].toFixed(1)} ms`);
  }
  const m = report.realTime.mixing;
  if (m) console.log(`figure (real time): the feeder filled ${(m.bytes / m.bytesPerSecond).toFixed(1)} s of sound ` +
                     `in ${(m.microseconds / 1000).toFixed(1)} ms (${(m.microseconds / 1000 / (m.bytes / m.bytesPerSecond)).toFixed(2)} ms a second)`);
  for (const line of report.realTime.startup || []) console.log(`figure (real time): ${line}`);
} finally {
  writeFileSync(join(out, 'page.json'), JSON.stringify(report, null, 1));
  await browser.close();
  isolated.close();
  plain.close();
  rmSync(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
