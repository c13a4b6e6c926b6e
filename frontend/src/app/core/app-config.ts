export interface AppConfig {
  /** The back-end service; every client appends a path beginning with "/api". */
  apiBase: string;
}

export const appConfig: Readonly<AppConfig> = {
  apiBase: 'http://localhost:5555',
};
