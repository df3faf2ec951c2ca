/* jslint node: true */
'use strict';

//  client_connections.js - a stand-in of ENiGMA½'s connection list: getConnectionByUserId
//  finds a caller still on line, whose interrupt queue takes the module's messages.

const state = require('./standin_state.js');

exports.getConnectionByUserId = function (userId) {
    const caller = state.clients.get(userId);
    if (!caller) {
        return undefined;
    }
    return {
        user: { userId },
        interruptQueue: { queueItem: item => caller.messages.push(item) },
    };
};
