/*
    A plain alsa-lib program for the tests of the sequencer's socket: opened as Wine opens the
    sequencer (duplex, blocking), it connects both ways to a port, sends an Identity Request and
    prints the SysEx that comes back, read with a blocking read that is made before the answer
    can be there.
        kvu_sequencer_socket_client CLIENT PORT
    Exit status: 0 answered, 1 failed, 2 usage.
*/
#include <alsa/asoundlib.h>
#include <stdio.h>
#include <stdlib.h>

int main (int argc, char** argv)
{
    snd_seq_t* seq;
    snd_seq_event_t request;
    unsigned char inquiry[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    int port, client, target;

    if (argc != 3)
    {
        fprintf (stderr, "usage: kvu_sequencer_socket_client CLIENT PORT\n");
        return 2;
    }

    client = atoi (argv[1]);
    target = atoi (argv[2]);

    if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
    {
        printf ("can't open the sequencer\n");
        return 1;
    }

    port = snd_seq_create_simple_port (seq, "probe",
                                       SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE
                                           | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);

    if (port < 0 || snd_seq_connect_to (seq, port, client, target) < 0 || snd_seq_connect_from (seq, port, client, target) < 0)
    {
        printf ("can't connect to %d:%d\n", client, target);
        return 1;
    }

    snd_seq_ev_clear (&request);
    snd_seq_ev_set_source (&request, port);
    snd_seq_ev_set_subs (&request);
    snd_seq_ev_set_direct (&request);
    snd_seq_ev_set_sysex (&request, sizeof (inquiry), inquiry);

    if (snd_seq_event_output_direct (seq, &request) < 0)
    {
        printf ("can't send\n");
        return 1;
    }

    for (;;)
    {
        snd_seq_event_t* event = NULL;

        if (snd_seq_event_input (seq, &event) < 0 || event == NULL)
        {
            printf ("can't read\n");
            return 1;
        }

        if (event->type == SND_SEQ_EVENT_SYSEX)
        {
            const unsigned char* bytes = (const unsigned char*) event->data.ext.ptr;

            printf ("reply:");

            for (unsigned int i = 0; i < event->data.ext.len; ++i)
                printf (" %02X", bytes[i]);

            printf ("\n");
            snd_seq_close (seq);
            return 0;
        }
    }
}
