/* jslint node: true */
'use strict';

//  events.js - a stand-in of ENiGMA½'s system event emitter.

const events = require('events');
const SystemEvents = require('./system_events.js');

module.exports = new (class Events extends events.EventEmitter {
    getSystemEvents() {
        return SystemEvents;
    }
})();
