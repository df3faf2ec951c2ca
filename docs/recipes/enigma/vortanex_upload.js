/* jslint node: true */
'use strict';

//  vortanex_upload.js - hands every upload batch of ENiGMA½ to vortanex and keeps in the file
//  base only what vortanex listed.
//
//  Install as mods/vortanex_upload/vortanex_upload.js: ENiGMA½ loads it at start and calls
//  moduleInitialize. For each UserUpload event it
//    - waits until every entry of the event has its file id: ENiGMA raises the event while it
//      still moves the files out of its temporary directory and stores them in the file base;
//    - reads each entry's stored path then (a second STAR2.ZIP is stored as STAR2(1).ZIP);
//    - runs vortanex once per upload directory of the batch, one run at a time, with stdin and
//      stdout ignored, its stderr in ENiGMA's log, and a report file of the run's own;
//    - keeps what the report marks "listed", and removes every other upload from the file base
//      (FileEntry.removeEntry) and moves its file to the quarantine directory; a run that ends
//      with any status but 0 or 1 (an unusable command line, a board that cannot run, a
//      signal), or leaves no report, rejects its whole batch;
//    - tells the caller, when still on line, what became of the uploads.
//  An event without files starts nothing. No command goes through a shell.

const { spawn } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const paths = require('path');

const FileEntry = require('../../core/file_entry.js');
const Logger = require('../../core/logger.js');
const ClientConnections = require('../../core/client_connections.js');

exports.moduleInfo = {
    name: 'vortanex upload',
    desc: 'Checks every upload batch with vortanex',
    author: 'vortanex',
};

//  The settings; a JSON file named by VORTANEX_ENIGMA_SETTINGS in ENiGMA's environment may
//  give any of them. The command is split at blanks: {username} is one argument (blanks and
//  all), {report} the run's report file, {paths} one argument per upload.
const DefaultSettings = {
    command:
        '/usr/bin/vortanex --drive C=/srv/vortanex --offline --user {username} --report {report} -- {paths}',
    quarantine: '/srv/vortanex/QUARANTINE',
    //  The most seconds to wait without any entry of a batch getting its file id.
    fileIdWaitSeconds: 120,
};
exports.defaultSettings = DefaultSettings;

function loadSettings() {
    const named = process.env.VORTANEX_ENIGMA_SETTINGS;
    if (!named) {
        return Object.assign({}, DefaultSettings);
    }
    return Object.assign({}, DefaultSettings, JSON.parse(fs.readFileSync(named, 'utf8')));
}

function log(level, fields, text) {
    const logger = Logger.log;
    if (logger && typeof logger[level] === 'function') {
        return logger[level](fields, text);
    }
    console.error(`${text} ${JSON.stringify(fields)}`);
}

function sleep(ms) {
    return new Promise(resolve => setTimeout(resolve, ms));
}

//  Resolves when every entry has its file id, or when none got one for waitSeconds; the
//  entries without one are then left out (they never reached the file base).
async function waitForFileIds(entries, waitSeconds) {
    let stored = entries.filter(e => e.fileId).length;
    let lastProgress = Date.now();
    while (stored < entries.length && Date.now() - lastProgress < waitSeconds * 1000) {
        await sleep(50);
        const now = entries.filter(e => e.fileId).length;
        if (now > stored) {
            stored = now;
            lastProgress = Date.now();
        }
    }
    return entries.filter(e => e.fileId);
}

function commandWords(settings, username, report, files) {
    const words = [];
    for (const word of settings.command.split(' ').filter(w => w.length > 0)) {
        if ('{paths}' === word) {
            words.push(...files);
        } else if ('{username}' === word) {
            words.push(username);
        } else if ('{report}' === word) {
            words.push(report);
        } else {
            words.push(word);
        }
    }
    return words;
}

//  Runs vortanex: its status (null when it could not be started or ended by a signal).
function runVortanex(words, batch) {
    return new Promise(resolve => {
        let child;
        try {
            child = spawn(words[0], words.slice(1), {
                stdio: ['ignore', 'ignore', 'pipe'],
                shell: false,
            });
        } catch (err) {
            log('error', { batch, error: err.message }, 'vortanex could not be started');
            return resolve(null);
        }
        let pending = '';
        const logLines = final => {
            const lines = pending.split('\n');
            pending = final ? '' : lines.pop();
            for (const line of lines) {
                if (line.trim().length > 0) {
                    log('warn', { batch }, line.trimEnd());
                }
            }
        };
        child.stderr.setEncoding('utf8');
        child.stderr.on('data', chunk => {
            pending += chunk;
            logLines(false);
        });
        let done = false;
        child.on('error', err => {
            if (!done) {
                done = true;
                log('error', { batch, error: err.message }, 'vortanex could not be started');
                resolve(null);
            }
        });
        child.on('close', (code, signal) => {
            logLines(true);
            if (!done) {
                done = true;
                if (signal) {
                    log('error', { batch, signal }, 'vortanex was ended by a signal');
                }
                resolve(signal ? null : code);
            }
        });
    });
}

//  The report's rows by path; null when it cannot be read.
function readReport(file) {
    try {
        const rows = new Map();
        for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
            if (line.trim().length > 0) {
                const row = JSON.parse(line);
                rows.set(row.path, row);
            }
        }
        return rows;
    } catch (err) {
        return null;
    }
}

function removeFromFileBase(entry) {
    return new Promise(resolve => {
        FileEntry.removeEntry(entry, { removePhysFile: false }, err => {
            if (err) {
                log('error', { fileId: entry.fileId, error: err.message }, 'vortanex: cannot remove the entry');
            }
            resolve(!err);
        });
    });
}

function quarantine(settings, file) {
    const place = paths.join(
        settings.quarantine,
        `${Date.now()}-${crypto.randomBytes(4).toString('hex')}`
    );
    fs.mkdirSync(place, { recursive: true, mode: 0o700 });
    const target = paths.join(place, paths.basename(file));
    try {
        fs.renameSync(file, target);
    } catch (err) {
        if ('EXDEV' !== err.code) {
            throw err;
        }
        fs.copyFileSync(file, target, fs.constants.COPYFILE_EXCL);
        fs.unlinkSync(file);
    }
    return target;
}

async function reject(settings, entry, file, why, batch) {
    await removeFromFileBase(entry);
    let moved = null;
    if (file) {
        try {
            moved = quarantine(settings, file);
        } catch (err) {
            log('error', { batch, file, error: err.message }, 'vortanex: cannot quarantine the upload');
        }
    }
    log('warn', { batch, fileId: entry.fileId, file, why, quarantined: moved }, 'vortanex: upload rejected');
}

//  A listed upload whose archive the scan converted: the entry takes the new name.
function renameEntry(entry, newName, directory) {
    return new Promise(resolve => {
        try {
            entry.fileName = newName;
            entry.fileSha256 = crypto
                .createHash('sha256')
                .update(fs.readFileSync(paths.join(directory, newName)))
                .digest('hex');
        } catch (err) {
            return resolve(false);
        }
        entry.persist(true, err => resolve(!err));
    });
}

//  One upload directory's entries through one vortanex run; what became of each.
async function checkDirectory(settings, username, directory, group, batch) {
    let reportDirectory = null;
    try {
        reportDirectory = fs.mkdtempSync(paths.join(os.tmpdir(), 'vortanex-enigma-'));
    } catch (err) {
        log('error', { batch, error: err.message }, 'vortanex: no directory for the report');
    }
    let status = null;
    let rows = null;
    if (reportDirectory) {
        const report = paths.join(reportDirectory, 'report.jsonl');
        const words = commandWords(settings, username, report, group.map(g => g.file));
        log('info', { batch, files: group.map(g => g.file) }, 'vortanex: checking uploads');
        status = await runVortanex(words, batch);
        rows = 0 === status || 1 === status ? readReport(report) : null;
        fs.rmSync(reportDirectory, { recursive: true, force: true });
    }
    const results = [];
    for (const { entry, file } of group) {
        const row = rows && rows.get(file);
        const name = paths.basename(file);
        if (row && 'listed' === row.outcome) {
            if (row.listed_as && row.listed_as !== name) {
                const renamed = await renameEntry(entry, row.listed_as, directory);
                if (!renamed) {
                    log('error', { batch, file, listedAs: row.listed_as }, 'vortanex: cannot rename the entry');
                }
            }
            results.push({ name, accepted: true });
        } else {
            const why = row ? row.outcome : `vortanex exit status ${null === status ? 'none' : status}`;
            await reject(settings, entry, file, why, batch);
            results.push({ name, accepted: false, why });
        }
    }
    return results;
}

function tellCaller(user, results) {
    const client = user && ClientConnections.getConnectionByUserId(user.userId);
    if (!client || !client.interruptQueue) {
        return;
    }
    const rejected = results.filter(r => !r.accepted);
    const text =
        0 === rejected.length
            ? `\r\nYour ${results.length} upload(s) passed the check.\r\n`
            : `\r\n${rejected.length} of your ${results.length} upload(s) were not accepted: ` +
              rejected.map(r => `${r.name} (${r.why})`).join(', ') +
              '.\r\n';
    client.interruptQueue.queueItem({ text, pause: true });
}

async function processEvent(settings, event, batch) {
    const user = event.user || {};
    const entries = await waitForFileIds(event.files, settings.fileIdWaitSeconds);
    if (entries.length < event.files.length) {
        log('error', { batch, missing: event.files.length - entries.length },
            'vortanex: uploads never stored in the file base, not checked');
    }
    const groups = new Map();
    const results = [];
    for (const entry of entries) {
        let file = null;
        try {
            file = entry.filePath;
        } catch (err) {
            await reject(settings, entry, null, err.message, batch);
            results.push({ name: entry.fileName, accepted: false, why: 'no usable path' });
            continue;
        }
        const directory = paths.dirname(file);
        if (!groups.has(directory)) {
            groups.set(directory, []);
        }
        groups.get(directory).push({ entry, file });
    }
    for (const [directory, group] of groups) {
        const username = String(user.username || 'Unknown');
        results.push(...(await checkDirectory(settings, username, directory, group, batch)));
    }
    log('info', { batch, results }, 'vortanex: batch finished');
    tellCaller(user, results);
}

let queue = Promise.resolve();
let batches = 0;

exports.moduleInitialize = function (initInfo, cb) {
    const settings = loadSettings();
    const events = initInfo.events;
    events.on(events.getSystemEvents().UserUpload, event => {
        const files = event && Array.isArray(event.files) ? event.files.slice() : [];
        if (0 === files.length) {
            return; //  nothing uploaded: nothing to start
        }
        const batch = ++batches;
        const copy = Object.assign({}, event, { files });
        queue = queue
            .then(() => processEvent(settings, copy, batch))
            .catch(err => log('error', { batch, error: err.message }, 'vortanex: batch failed'));
    });
    return cb(null);
};
