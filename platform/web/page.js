// The page's side of the web backend, on the browser's thread: the setup dialog's page, the canvas and
// its WebGL 2 drawing of the frame lists web/gl.cpp records, the sound ring's AudioWorklet, the
// messages a viewer can meet, and the test hook (window.zelkTest). The program runs on workers; it
// reaches this object through the proxied calls in the backend's C++ files. Emscripten prepends this
// file to its runtime, so the workers load it too: everything that needs the DOM waits for the page.
var zelkPage = {};

if (typeof document !== 'undefined') (function () {
  'use strict';
  var params = new URLSearchParams(location.search);
  var test = window.zelkTest = {
    state: 'loading', status: null, message: null,
    times: { load: performance.now() }, frameTimes: [], frames: {}, tap: [], tapRate: 0,
  };
  zelkPage.fixedStepFps = Math.max(0, Math.min(240, parseInt(params.get('step') || '0', 10) || 0));
  var grab = {};
  (params.get('grab') || '').split(',').forEach(function (k) { if (k !== '') grab[parseInt(k, 10)] = true; });
  var wantTap = params.get('tap') === '1';

  function $(id) { return document.getElementById(id); }

  // ---- Messages -----------------------------------------------------------------------------------
  // The page's message line; a message box joins what is already said (its cause may be there).
  function say(text, kind, join) {
    var box = $('zelk-message');
    box.textContent = join && !box.hidden && box.textContent ? box.textContent + '\n' + text : text;
    box.className = kind === 'warning' && box.className !== 'error' ? 'warning' : kind || 'error';
    box.hidden = false;
  }

  zelkPage.fail = function (text) {
    say(text, 'error');
    test.state = 'error';
    test.message = text;
  };

  zelkPage.messageBox = function (caption, text) {
    say(caption + ': ' + text, 'error', true);
    test.message = text;
  };

  zelkPage.ended = function (status) {
    zelkPage.leaveFullScreen();
    zelkPage.audioClose();
    $('zelk-show').hidden = true;
    $('zelk-dialog-page').hidden = true;
    var end = $('zelk-ended');
    end.hidden = false;
    end.querySelector('.status').textContent = status === 0 ? '' : ' (with an error, status ' + status + ')';
    test.status = status;
    try {  // the log in the page's memory file system, where HOME is Emscripten's /home/web_user
      test.log = new TextDecoder().decode(FS.readFile('/home/web_user/.local/state/zelk/logfile.txt'));
    } catch (e) {
      test.log = null;
    }
    test.state = 'ended';
    document.removeEventListener('keydown', onShowKey, true);
    document.removeEventListener('keyup', onShowKey, true);
  };

  // What the page needs before the program may start: shared memory (cross-origin isolation) and WebGL 2.
  zelkPage.preflight = function () {
    if (typeof SharedArrayBuffer === 'undefined' || !self.crossOriginIsolated) {
      zelkPage.fail('This page needs shared memory, which the browser only gives a cross-origin isolated page: ' +
        'serve it with the headers "Cross-Origin-Opener-Policy: same-origin" and ' +
        '"Cross-Origin-Embedder-Policy: require-corp" (make run-web does).');
      return false;
    }
    var probe = document.createElement('canvas').getContext('webgl2');
    if (!probe) {
      zelkPage.fail('This browser gives the page no WebGL 2, which the show draws with. ' +
        'Turn on hardware acceleration, or try another browser.');
      return false;
    }
    var lose = probe.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    return true;
  };

  // ---- The setup dialog's page ----------------------------------------------------------------------
  var unitX = 2, unitY = 2;  // pixels per dialog unit for the template's 10-point font
  var lists = {}, buttons = {}, defaultButton = null, dialogBox = null;

  function event(kind, id, row) { Module._zelk_web_dialog_event(kind, id, row); }

  zelkPage.dialogOpen = function (t) {
    var page = $('zelk-dialog-page');
    page.innerHTML = '';
    lists = {}; buttons = {}; defaultButton = null;
    var box = dialogBox = document.createElement('div');
    box.className = 'dialog';
    box.setAttribute('role', 'dialog');
    var caption = document.createElement('div');
    caption.className = 'caption';
    var title = document.createElement('span');
    title.textContent = t.caption;
    var close = document.createElement('button');
    close.className = 'close';
    close.textContent = '\u00d7';
    close.title = 'Close';
    close.tabIndex = -1;
    close.onclick = function () { event(3, 0, 0); };
    caption.appendChild(title);
    caption.appendChild(close);
    box.appendChild(caption);
    var body = document.createElement('div');
    body.className = 'body';
    body.style.width = t.width * unitX + 'px';
    body.style.height = t.height * unitY + 'px';
    body.style.fontSize = Math.round(t.fontPoints * 1.2) + 'px';
    t.controls.forEach(function (c) {
      var kind = c.style & 0xF, e;
      if (c.class === 'LISTBOX') {
        e = document.createElement('select');
        e.size = Math.max(2, Math.floor(c.height / 9));
        e.onchange = function () { event(2, c.id, e.selectedIndex); };
        lists[c.id] = e;
      } else if (c.class === 'BUTTON' && kind === 7) {
        e = document.createElement('fieldset');
        var legend = document.createElement('legend');
        legend.textContent = c.text;
        e.appendChild(legend);
      } else if (c.class === 'BUTTON') {
        e = document.createElement('button');
        e.textContent = c.text;
        e.onclick = function () { zelkPage.startGesture(); event(1, c.id, 0); };
        buttons[c.id] = e;
        if (kind === 1) defaultButton = e;
      } else if (c.class === 'STATIC' && kind === 3) {
        e = document.createElement('div');
        e.className = 'icon';
        e.textContent = 'Z';
      } else {
        e = document.createElement('div');
        e.className = 'text';
        e.textContent = c.text;
      }
      e.classList.add('control');
      if (c.id >= 0) e.dataset.id = c.id;
      e.style.left = c.x * unitX + 'px';
      e.style.top = c.y * unitY + 'px';
      e.style.width = c.width * unitX + 'px';
      e.style.height = c.height * unitY + 'px';
      body.appendChild(e);
    });
    box.appendChild(body);
    box.addEventListener('keydown', function (k) {
      if (k.key === 'Escape') { k.preventDefault(); event(4, 2, 0); }
      if (k.key === 'Enter' && k.target.tagName !== 'BUTTON' && defaultButton) { k.preventDefault(); defaultButton.click(); }
    });
    page.appendChild(box);
    var options = document.createElement('label');
    options.className = 'page-option';
    options.innerHTML = '<input type="checkbox" id="zelk-fullscreen"> Full screen (else the show fills the page)';
    page.appendChild(options);
    page.hidden = false;
    return 1;
  };

  zelkPage.dialogShown = function () {
    test.state = 'dialog';
    test.times.dialog = performance.now();
  };
  zelkPage.dialogClose = function () { $('zelk-dialog-page').hidden = true; };
  zelkPage.dialogFocus = function (id) {
    var e = document.querySelector('#zelk-dialog-page [data-id="' + id + '"]');
    if (e && e.focus) e.focus();
  };
  zelkPage.dialogRect = function () {
    var r = dialogBox.getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)];
  };
  zelkPage.dialogMove = function (x, y) {
    dialogBox.style.left = Math.max(0, x) + 'px';
    dialogBox.style.top = Math.max(0, y) + 'px';
  };
  zelkPage.listReset = function (id) { if (lists[id]) lists[id].innerHTML = ''; };
  zelkPage.listAdd = function (id, text) {
    if (!lists[id]) return;
    var o = document.createElement('option');
    o.textContent = text;
    lists[id].appendChild(o);
  };
  zelkPage.listSelect = function (id, row) { if (lists[id]) lists[id].selectedIndex = row; };

  // The Start click is the gesture the browser wants for full screen and for sound.
  var fullScreenAsked = false;
  zelkPage.startGesture = function () {
    test.times.start = performance.now();
    var box = $('zelk-fullscreen');
    fullScreenAsked = !!(box && box.checked);
    if (fullScreenAsked && $('zelk-show').requestFullscreen)
      $('zelk-show').requestFullscreen().catch(function () { fullScreenAsked = false; });
    if (audio.context) audio.context.resume();
  };

  // ---- The show's canvas ------------------------------------------------------------------------------
  // The canvas keeps the mode's pixels and is shown as large as the page (or screen) allows at its shape.
  function fitCanvas() {
    var c = zelkPage.canvas, box = $('zelk-show');
    var scale = Math.min(box.clientWidth / c.width, box.clientHeight / c.height) || 1;
    c.style.width = Math.floor(c.width * scale) + 'px';
    c.style.height = Math.floor(c.height * scale) + 'px';
  }
  window.addEventListener('resize', function () { if (!$('zelk-show').hidden) fitCanvas(); });

  zelkPage.setCanvasSize = function (w, h) {
    var c = zelkPage.canvas;
    c.width = w;
    c.height = h;
    if (!$('zelk-show').hidden) fitCanvas();
  };
  zelkPage.showCanvas = function () {};
  zelkPage.enterShow = function () {
    $('zelk-show').hidden = false;
    fitCanvas();
    test.state = 'show';
    document.addEventListener('keydown', onShowKey, true);
    document.addEventListener('keyup', onShowKey, true);
  };
  zelkPage.leaveFullScreen = function () {
    if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
  };
  zelkPage.showCursor = function (visible) { zelkPage.canvas.style.cursor = visible ? 'default' : 'none'; };

  // Win32's virtual-key numbers of the keys the show reads, and the character each types.
  var namedKeys = { Escape: 0x1B, Enter: 0x0D, Backspace: 0x08, Tab: 0x09, ' ': 0x20,
                    ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28 };
  function onShowKey(k) {
    var vk = namedKeys[k.key] || 0, ch = 0;
    if (!vk && k.key.length === 1) {
      var upper = k.key.toUpperCase();
      if (/[A-Z0-9]/.test(upper)) vk = upper.charCodeAt(0);
    }
    if (!vk) return;
    if (k.key.length === 1) ch = k.key.charCodeAt(0);
    else if (vk === 0x1B || vk === 0x0D || vk === 0x08 || vk === 0x09) ch = vk;
    k.preventDefault();
    Module._zelk_web_key(vk, ch, k.type === 'keydown' ? 1 : 0);
  }

  // ---- WebGL 2: the frame lists of web/gl.cpp ------------------------------------------------------------
  var gl = null, program = null, vertexBuffer = null, textures = {}, uniforms = {}, framesDrawn = 0;
  var vertexShader =
    '#version 300 es\n' +
    'in vec4 position; in vec4 colour; in vec2 uv; in float fogDistance;\n' +
    'out vec4 vColour; out vec2 vUv; out float vFog;\n' +
    'void main() { gl_Position = position; vColour = colour; vUv = uv; vFog = fogDistance; }\n';
  var fragmentShader =
    '#version 300 es\nprecision highp float;\n' +
    'in vec4 vColour; in vec2 vUv; in float vFog;\n' +
    'uniform sampler2D image; uniform bool textured, fogged; uniform vec4 fogColour; uniform vec2 fogRange;\n' +
    'out vec4 result;\n' +
    'void main() {\n' +
    '  vec4 c = vColour;\n' +
    '  if (textured) c *= texture(image, vUv);\n' +
    '  if (fogged) c.rgb = mix(fogColour.rgb, c.rgb, clamp((fogRange.y - vFog) / (fogRange.y - fogRange.x), 0.0, 1.0));\n' +
    '  result = c;\n' +
    '}\n';

  function compile(type, source) {
    var s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    return s;
  }

  zelkPage.glCreate = function () {
    gl = zelkPage.canvas.getContext('webgl2', { alpha: false, antialias: false, depth: true, stencil: false,
                                                 premultipliedAlpha: false, preserveDrawingBuffer: false });
    if (!gl) return 0;
    program = gl.createProgram();
    gl.attachShader(program, compile(gl.VERTEX_SHADER, vertexShader));
    gl.attachShader(program, compile(gl.FRAGMENT_SHADER, fragmentShader));
    ['position', 'colour', 'uv', 'fogDistance'].forEach(function (name, i) { gl.bindAttribLocation(program, i, name); });
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
    gl.useProgram(program);
    ['image', 'textured', 'fogged', 'fogColour', 'fogRange'].forEach(function (name) {
      uniforms[name] = gl.getUniformLocation(program, name);
    });
    vertexBuffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, vertexBuffer);
    var stride = 11 * 4;
    gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 4, gl.FLOAT, false, stride, 0);
    gl.enableVertexAttribArray(1); gl.vertexAttribPointer(1, 4, gl.FLOAT, false, stride, 16);
    gl.enableVertexAttribArray(2); gl.vertexAttribPointer(2, 2, gl.FLOAT, false, stride, 32);
    gl.enableVertexAttribArray(3); gl.vertexAttribPointer(3, 1, gl.FLOAT, false, stride, 40);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.uniform1i(uniforms.image, 0);
    return 1;
  };

  function texture(name) {
    if (!textures[name]) textures[name] = gl.createTexture();
    return textures[name];
  }

  function enable(cap, on) { if (on) gl.enable(cap); else gl.disable(cap); }

  // words: the list's address and length (32-bit words); read: a PixelRead's address or 0.
  zelkPage.glFrame = function (words, count, read, frameEnd) {
    var u32 = HEAPU32, f32 = HEAPF32, at = words >> 2, end = at + count;
    while (at < end) {
      var command = u32[at++];
      if (command === 1) {  // clear
        var mask = u32[at];
        gl.clearColor(f32[at + 1], f32[at + 2], f32[at + 3], f32[at + 4]);
        gl.clearDepth(f32[at + 5]);
        gl.depthMask(true);
        gl.clear(mask & (gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT));
        at += 6;
      } else if (command === 2) {  // viewport
        gl.viewport(u32[at] | 0, u32[at + 1] | 0, u32[at + 2] | 0, u32[at + 3] | 0);
        at += 4;
      } else if (command === 3) {  // texture level
        var w = u32[at + 2], h = u32[at + 3];
        gl.bindTexture(gl.TEXTURE_2D, texture(u32[at]));
        gl.texImage2D(gl.TEXTURE_2D, u32[at + 1], gl.RGBA, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, HEAPU8, (at + 4) * 4);
        at += 4 + w * h;
      } else if (command === 4) {  // texture parameter
        gl.bindTexture(gl.TEXTURE_2D, texture(u32[at]));
        gl.texParameteri(gl.TEXTURE_2D, u32[at + 1], u32[at + 2]);
        at += 3;
      } else if (command === 5) {  // triangles
        var flags = u32[at];
        enable(gl.DEPTH_TEST, flags & 1);
        enable(gl.BLEND, flags & 2);
        enable(gl.CULL_FACE, flags & 4);
        gl.uniform1i(uniforms.textured, (flags & 8) ? 1 : 0);
        gl.uniform1i(uniforms.fogged, (flags & 16) ? 1 : 0);
        if (flags & 8) gl.bindTexture(gl.TEXTURE_2D, texture(u32[at + 1]));
        gl.blendFunc(u32[at + 2], u32[at + 3]);
        gl.depthFunc(u32[at + 4]);
        gl.frontFace(u32[at + 5]);
        gl.cullFace(u32[at + 6]);
        gl.uniform2f(uniforms.fogRange, f32[at + 7], f32[at + 8]);
        gl.uniform4f(uniforms.fogColour, f32[at + 9], f32[at + 10], f32[at + 11], f32[at + 12]);
        var vertices = u32[at + 13];
        at += 14;
        if (vertices) {
          gl.bindBuffer(gl.ARRAY_BUFFER, vertexBuffer);
          gl.bufferData(gl.ARRAY_BUFFER, f32, gl.STREAM_DRAW, at, vertices * 11);
          gl.drawArrays(gl.TRIANGLES, 0, vertices);
        }
        at += vertices * 11;
      } else {
        throw new Error('bad GL frame list command ' + command);
      }
    }
    if (read) readBack(read);
    if (frameEnd) {
      var now = performance.now();
      if (!framesDrawn) test.times.firstFrame = now;
      test.frameTimes.push(now);
      if (grab[framesDrawn]) test.frames[framesDrawn] = grabFrame();
      framesDrawn++;
      test.framesDrawn = framesDrawn;
    }
  };

  // A PixelRead (x y width height channels alignment pixels) filled from the drawing buffer.
  function readBack(read) {
    var i = read >> 2, x = HEAP32[i], y = HEAP32[i + 1], w = HEAP32[i + 2], h = HEAP32[i + 3];
    var channels = HEAP32[i + 4], align = HEAP32[i + 5], out = HEAPU32[i + 6];
    var rgba = new Uint8Array(w * h * 4);
    gl.readPixels(x, y, w, h, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
    var stride = Math.ceil(w * channels / align) * align;
    for (var row = 0; row < h; row++)
      for (var col = 0; col < w; col++)
        for (var c = 0; c < channels; c++) HEAPU8[out + row * stride + col * channels + c] = rgba[(row * w + col) * 4 + c];
  }

  // The test hook's copy of a frame: RGBA rows, bottom row first (as OpenGL reads), in base64.
  function grabFrame() {
    var w = gl.drawingBufferWidth, h = gl.drawingBufferHeight, rgba = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
    var text = '';
    for (var i = 0; i < rgba.length; i += 0x8000) text += String.fromCharCode.apply(null, rgba.subarray(i, i + 0x8000));
    return { width: w, height: h, rgba: btoa(text) };
  }

  // ---- Sound: the ring's AudioWorklet --------------------------------------------------------------------
  var audio = { context: null, node: null, tap: null, shared: 0, bytesPerSecond: 0 };

  zelkPage.audioAvailable = function () {
    return typeof AudioContext !== 'undefined' && typeof AudioWorkletNode !== 'undefined' ? 1 : 0;
  };

  // ring: the ring's address; shared: the SharedRing (cursor, playing, underruns).
  zelkPage.audioOpen = function (ring, size, channels, bits, rate, shared) {
    try {
      audio.context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
    } catch (e) {
      // The ring cannot be made, and the show ends as it does on a sound device that fails.
      say('The browser refused to play sound (' + e.name + ': ' + e.message + '). Reload the page and pick ' +
          '"No Sound" to watch the show without it.', 'error');
      return 0;
    }
    var context = audio.context;
    audio.shared = shared;
    audio.bytesPerSecond = rate * channels * bits / 8;
    context.audioWorklet.addModule('ring_player.js').then(function () {
      if (audio.context !== context) return;
      audio.node = new AudioWorkletNode(context, 'ring-player', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: { memory: wasmMemory.buffer, ring: ring, size: size, channels: channels, bits: bits, shared: shared },
      });
      audio.node.connect(context.destination);
      if (wantTap) {
        test.tapRate = context.sampleRate;
        audio.tap = new AudioWorkletNode(context, 'tap-recorder', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
        audio.tap.port.onmessage = function (m) { test.tap.push(m.data); };
        audio.node.connect(audio.tap);
        audio.tap.connect(context.destination);
      }
      if (context.state !== 'running') {
        say('The browser holds the sound back until the page is clicked: click anywhere to hear the show.', 'warning');
        document.addEventListener('click', function resume() {
          context.resume().then(function () { $('zelk-message').hidden = true; });
          document.removeEventListener('click', resume);
        });
      }
    }).catch(function (e) {
      say('The sound player could not start (' + e.message + '); the show runs silent.', 'warning');
    });
    return 1;
  };

  zelkPage.audioClose = function () {
    if (audio.shared) {  // the feeder's time in the ring, before the ring's memory goes
      var i = audio.shared >> 2;
      test.mixing = { microseconds: HEAPU32[i + 3], bytes: HEAPU32[i + 4], bytesPerSecond: audio.bytesPerSecond };
      audio.shared = 0;
    }
    if (!audio.context) return;
    audio.context.close();
    audio.context = audio.node = audio.tap = null;
  };

  // ---- Start-up ---------------------------------------------------------------------------------------------
  Module.canvas = zelkPage.canvas = document.getElementById('canvas');
  Module.onAbort = function (what) { zelkPage.fail('The show stopped with an internal error: ' + what); };
  // Without shared memory the runtime cannot even make its memory: stop here, with the page's message.
  if (!zelkPage.preflight()) throw new Error(test.message);
})();
